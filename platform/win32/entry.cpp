// The process entry: main hands control to WinMain and returns its result as the exit status.
#define SDL_MAIN_HANDLED  // main stays ours; SDL is told so when its video starts
#include "win32/win32_control.h"

#include <windows.h>

#include <SDL.h>

#include <string>
#include <string_view>

namespace {

// An argument as it would stand on a Windows command line: quoted when it is empty or holds blanks or
// quotes, with backslashes doubled where they come before a quote, so that its parsing gives it back whole.
std::string quoted(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + '"';
}

}  // namespace

int main(int argc, char** argv) {
    // The command line as Win32 gives it: the arguments after the program's name, as a Windows command
    // line would hold them.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += quoted(argv[i]);
    }
    // The program wants a window someone can see: without a display its window cannot be made, and it
    // says so, rather than running on unseen.
    win32::set_headless(false);
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, command_line.data(), SW_SHOWDEFAULT);
    // Windows left open (Escape leaves the program's) go with SDL.
    SDL_Quit();
    return result;
}
