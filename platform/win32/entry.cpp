// The process entry: main hands control to WinMain and returns its result as the exit status.
#include <windows.h>

int main() {
    static char szCmdLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, szCmdLine, SW_SHOWDEFAULT);
}
