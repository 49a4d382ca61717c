// A setting of a configuration file as its readers and writers name it: the key with the default
// a read falls back to (and, for texts and lists, whether the value is written quoted). Each
// program declares its keys once as constants of these kinds; code reads and writes a setting
// through its constant, never through a key and a default of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/config/config_file.h"

struct IntSetting {
    const char* key;
    std::int32_t fallback;
};
struct RealSetting {
    const char* key;
    double fallback;
};
struct TextSetting {
    const char* key;
    const char* fallback;  // Shift-JIS
    bool quoted;
};
struct ListSetting {
    const char* key;
    const char* const* items;  // the default's items (Shift-JIS), `count` of them
    std::size_t count;
    bool quoted;
};

// The value when the key is there (read as the setting's kind: a text that is no number reads
// as 0), the setting's default when it is not.
inline std::int32_t ReadSetting(CCONFIGFILE& config, const IntSetting& s) { return config.GetInt(s.key, s.fallback); }
inline double ReadSetting(CCONFIGFILE& config, const RealSetting& s) { return config.GetReal(s.key, s.fallback); }
inline std::string ReadSetting(CCONFIGFILE& config, const TextSetting& s) { return config.GetText(s.key, s.fallback); }
std::vector<std::string> ReadSetting(CCONFIGFILE& config, const ListSetting& s);
// A port: the value when it is 1-65535, the setting's default when it is not or is missing.
std::uint16_t ReadPortSetting(CCONFIGFILE& config, const IntSetting& s);

// Sets the value with the setting's kind; the file is written at the next save.
inline void WriteSetting(CCONFIGFILE& config, const IntSetting& s, std::int32_t value) {
    config.SetValue(s.key, CONFIGVALUE::Int(value));
}
inline void WriteSetting(CCONFIGFILE& config, const RealSetting& s, double value) {
    config.SetValue(s.key, CONFIGVALUE::Real(value));
}
inline void WriteSetting(CCONFIGFILE& config, const TextSetting& s, std::string value) {
    config.SetValue(s.key, CONFIGVALUE::Text(std::move(value), s.quoted));
}
inline void WriteSetting(CCONFIGFILE& config, const ListSetting& s, std::vector<std::string> items) {
    config.SetValue(s.key, CONFIGVALUE::List(std::move(items), s.quoted));
}

// The default as the value a new file is given.
inline CONFIGVALUE DefaultValue(const IntSetting& s) { return CONFIGVALUE::Int(s.fallback); }
inline CONFIGVALUE DefaultValue(const RealSetting& s) { return CONFIGVALUE::Real(s.fallback); }
inline CONFIGVALUE DefaultValue(const TextSetting& s) { return CONFIGVALUE::Text(s.fallback, s.quoted); }
CONFIGVALUE DefaultValue(const ListSetting& s);
