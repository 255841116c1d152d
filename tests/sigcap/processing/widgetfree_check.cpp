// Compiled into a test that links the processing library and nothing else of the program: if
// anything it links brought in the widgets module, its headers would be reachable here.
#if __has_include(<QWidget>)
#error "the sample processing must not link Qt5::Widgets"
#endif
