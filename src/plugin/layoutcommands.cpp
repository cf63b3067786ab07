// LayoutCommandSender: formatting and sending of Layout commands.
#include "plugin/layoutcommands.h"

#include <charconv>
#include <cmath>

namespace zyn {

void LayoutCommandSender::Bind(const LwLayoutGeneric* localData, const LwMessageFunctions* messageFunctions,
                               const char* warningTitle) {
    local = localData;
    messages = messageFunctions;
    title = warningTitle != nullptr ? warningTitle : "";
}

bool LayoutCommandSender::HoldsLineEnd(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void LayoutCommandSender::AppendItem(std::string& text, LwItemId item) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), item, 16);
    text.append(buffer, result.ptr);
}

void LayoutCommandSender::AppendNumber(std::string& text, double value) {
    // std::to_chars with a precision is exact and ignores the locale: the digits of printf's "%f" in the
    // "C" locale. Values outside what "%f" prints as digits are spelled as C spells them.
    if (std::isnan(value)) {
        text += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        text += value < 0 ? "-inf" : "inf";
        return;
    }
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    text.append(buffer, result.ptr);
}

bool LayoutCommandSender::evaluate(const std::string& command) {
    if (HoldsLineEnd(command)) {
        if (messages != nullptr && messages->warning != nullptr) {
            std::string text = CommandLineEndWarning;
            for (char c : command) {
                // Shown with the line ends made visible, so that the message itself stays whole.
                text += (c == '\r' || c == '\n' || c == '\0') ? '_' : c;
            }
            messages->warning(title.c_str(), text.c_str());
        }
        return false;
    }
    if (!IsBound()) {
        return false;
    }
    return local->evaluate(local->hostData, command.c_str()) != 0;
}

bool LayoutCommandSender::Send(std::string_view verb) {
    line.assign(verb);
    return evaluate(line);
}

bool LayoutCommandSender::SendName(std::string_view verb, std::string_view name) {
    line.assign(verb);
    line += ' ';
    line += name;
    return evaluate(line);
}

bool LayoutCommandSender::SendNames(std::string_view verb, std::string_view first, std::string_view second) {
    line.assign(verb);
    line += ' ';
    line += first;
    line += ' ';
    line += second;
    return evaluate(line);
}

bool LayoutCommandSender::SendItem(std::string_view verb, LwItemId item) {
    line.assign(verb);
    line += ' ';
    AppendItem(line, item);
    return evaluate(line);
}

bool LayoutCommandSender::SendNumbers(std::string_view verb, const double* values, int count) {
    line.assign(verb);
    for (int i = 0; i < count; ++i) {
        line += ' ';
        AppendNumber(line, values[i]);
    }
    return evaluate(line);
}

} // namespace zyn
