// Compiled into a test that links the engine and nothing else of the program: if anything
// the engine links brought in the widgets module, its headers would be reachable here.
#if __has_include(<QWidget>)
#error "the engine must not link Qt5::Widgets"
#endif
