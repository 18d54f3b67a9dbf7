#include <windows.h>

// Stands in for SketchUp.exe: it only waits, until the test ends it.
int main() {
    Sleep(60000);
    return 0;
}
