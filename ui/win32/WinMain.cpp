#include <windows.h>

// The program's start lives in CQuillmarApp.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
