// The process entry: main hands control to WinMain and returns its result as the exit status.
#define SDL_MAIN_HANDLED  // main stays ours; SDL is told so when its video starts
#include "win32/win32_control.h"

#include <windows.h>

#include <SDL.h>

#include <string>

int main(int argc, char** argv) {
    // The command line as Win32 gives it: the arguments after the program's name, joined by spaces.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    // The program wants a window someone can see: without a display its window cannot be made, and it
    // says so, rather than running on unseen.
    win32::set_headless(false);
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, command_line.data(), SW_SHOWDEFAULT);
    // Windows left open (Escape leaves the program's) go with SDL.
    SDL_Quit();
    return result;
}
