// The tool's text in a terminal: the system's own way of showing any script there.
#pragma once

// Makes what the program writes to standard output and standard error reach a Windows
// console as the characters they are. The program writes UTF-8, which a console would show
// through its code page (437 or 850 hold few scripts); so, for each of the two that is a
// console, the bytes go through a pipe to a thread of this module that writes them with
// WriteConsoleW. Output into a file or a pipe stays UTF-8 bytes. Elsewhere, and on a
// terminal that takes UTF-8 as it is, does nothing. Called once, first thing in main; what
// is still on its way is written before the process exits.
void console_output_start();

// Whether descriptor fd (1 or 2) writes to a console through console_output_start.
int console_output_is_console(int fd);
