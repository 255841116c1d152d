# The USB 3 board adapter and the raw terminal.
qz_add_test(tst_transmitter_usb3 SOURCES tst_transmitter_usb3.cpp LIBS engine usbsim)
qz_add_test(tst_terminal_api SOURCES tst_terminal_api.cpp LIBS engine usbsim qzfakes)
# Its serial case uses a pseudo-terminal, like the serial adapter tests.
set_tests_properties(tst_terminal_api PROPERTIES RESOURCE_LOCK pseudo_terminal)
