#pragma once
#include <string>

// The current local time as "YY/MM/DD hh:mm:ss" (always 17 characters).
std::u16string GetDateTimeText();
