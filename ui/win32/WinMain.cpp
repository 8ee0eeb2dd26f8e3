/*
 * Runs CQuillmarApp on the command line; its result becomes the exit code.
 */
#include <windows.h>

#include "CQuillmarApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using quillmar::win32::CQuillmarApp;
    return CQuillmarApp().InitInstance(CQuillmarApp::CommandLineArguments());
}
