// A DLL that lies beside the test program, as a planted one would lie beside a program unpacked
// into Downloads. Its content does not matter, only that it loads.
extern "C" __declspec(dllexport) int ZentrelPlanted() { return 1; }
