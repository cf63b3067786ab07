// LayoutCommandSender: the one way the import and merge workers send Layout commands. Item ids go out as
// lower-case hex, numbers as fixed-point with six decimals whatever the process locale, names as the node
// holds them; a command whose text would hold a line end is not sent and becomes a warning instead, since
// Layout would read it as two commands.
#pragma once

#include <string>
#include <string_view>

#include "plugin/hostapi.h"

namespace zyn {

class LayoutCommandSender {
public:
    LayoutCommandSender() = default;

    // The host's command evaluation and the message functions that show refused commands; the title heads
    // those warnings.
    void Bind(const LwLayoutGeneric* local, const LwMessageFunctions* messages, const char* title);
    bool IsBound() const { return local != nullptr && local->evaluate != nullptr; }

    // "<verb>": a command without arguments, or one whose arguments are already in the text.
    bool Send(std::string_view verb);
    // "<verb> <name>".
    bool SendName(std::string_view verb, std::string_view name);
    // "<verb> <first> <second>".
    bool SendNames(std::string_view verb, std::string_view first, std::string_view second);
    // "<verb> <id>" with the id in hex ("%x").
    bool SendItem(std::string_view verb, LwItemId item);
    // "<verb> <v0> <v1> ..." with each value as "%f" in the "C" conventions.
    bool SendNumbers(std::string_view verb, const double* values, int count);
    bool SendNumber(std::string_view verb, double value) { return SendNumbers(verb, &value, 1); }

    // Appends an id as "%x" or a value as "%f" ("C" conventions) to a text.
    static void AppendItem(std::string& text, LwItemId item);
    static void AppendNumber(std::string& text, double value);
    // True when the text holds a byte that ends a line for Layout (CR, LF or NUL).
    static bool HoldsLineEnd(std::string_view text);

private:
    bool evaluate(const std::string& line);

    const LwLayoutGeneric* local = nullptr;
    const LwMessageFunctions* messages = nullptr;
    std::string title;
    std::string line; // reused for every command
};

// The texts of a refused command's warning.
inline constexpr const char* CommandLineEndWarning =
    "A Layout command was not sent because a name in it holds a "
    "line end:\n";

} // namespace zyn
