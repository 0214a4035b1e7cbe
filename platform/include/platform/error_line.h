// The program's own messages on standard error, beyond the Windows CE
// calls (MessageBoxW also writes its caption and text there).
//
// What the program relies on from this:
// - WriteProgramError writes one line, "PROGRAM: " and the text its printf
//   format and values make, where PROGRAM is the name of the program's file,
//   as the platform's own messages begin: the program never writes its name
//   itself. The line goes out in one write, its control characters shown as
//   '?'. False when it could not be written (the program goes on).
#pragma once

[[gnu::format(printf, 1, 2)]] bool WriteProgramError(const char* format, ...);
