// A WinMain that reports what the process entry handed it, for the entry's test to read.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    std::printf("instance-is-module %d\n", hInstance == GetModuleHandleA(nullptr) && hInstance != nullptr);
    std::printf("previous-is-null %d\n", hPrevInstance == nullptr);
    std::printf("show %d\n", nCmdShow);
    std::printf("command-line [%s]\n", lpCmdLine ? lpCmdLine : "(null)");
    // The exit status is WinMain's result: the first argument, when it is a number, says which.
    int status = 0;
    if (lpCmdLine && std::sscanf(lpCmdLine, "exit=%d", &status) != 1) status = 0;
    return status;
}
