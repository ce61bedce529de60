// Upper-case copy of a text: only a..z change; codes 80h..FFh stay as they are.
#pragma once
#include <string>
#include <string_view>

std::string UpperCase(std::string_view text);
