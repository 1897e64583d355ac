// One application object for the whole test program, as in the program
// (main() is tests/support/QtTestMain.cpp).

#include "framework/WinApp.h"

CWinApp g_testApp("Zorvik");
