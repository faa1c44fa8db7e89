#pragma once
// The test switches, read from the environment as the test set-up gives them (cmake/TessaroTest.cmake
// sets TESSARO_TEST_JOURNAL=1 and TESSARO_BIN_DIR for every test):
//   TESSARO_TEST_JOURNAL    journal mode on ("0" or empty: off): no box, dialog or shell open is
//                           shown, each is recorded (platform/UiPrompt.h)
//   TESSARO_JOURNAL_FILE    the journal is also appended to this file, one JSON object a line
//   TESSARO_JOURNAL_ANSWERS message-box answers queued at the first box ("Yes,No,...")
//   TESSARO_PRINT_TO_PDF    printing goes to this PDF file
//   TESSARO_BIN_DIR         the folder Corvane is looked for in when it is not beside the executable
// Each is read every time it matters, so a test may change it as it goes. tessaro-testing installs
// them before it starts the program; every in-process test installs them in its set-up. The program
// itself (tessaro) reads none of them.
void installTestSeams();
