// Asio's own non-template code, compiled once for the whole server: every other file includes
// only its declarations (ASIO_SEPARATE_COMPILATION, set for bottle_server_core in CMake).
#include <asio/impl/src.hpp>
