#pragma once
// The console host on Windows, and the pieces of it that its tests reach.
//
// takeOverHost (host_terminal.hpp) looks at standard input and output:
// - Output a console: the screen model is drawn in the console's window, with
//   the terminal sequences of TerminalScreen when the console acts on them
//   (virtual-terminal processing, UTF-8 output code page), otherwise with the
//   console API. The width is 40 when the window has fewer than 80 columns.
//   The cursor position as found comes from the screen buffer info.
// - Output not a console: the plain UTF-8 transcript, as on POSIX.
// - Input a console: key events by virtual key. Ctrl+C and Ctrl+Break are the
//   break key, at any moment; closing the console window (or logging off)
//   requests a break as well and holds the system's ending of the process
//   until the end sequence has restored the console.
// - Input not a console: its bytes are UTF-8 keys, as on POSIX; once it has
//   ended, a break is requested from then on.
// The input mode, the output mode and both code pages found at start are set
// again by restore(), and by an unhandled exception on its way out.
// holdWindowAtEnd() waits for a key when waitsForKeyAtEnd says so: the last
// screen stays readable in a window that a double-click opened.

#include <windows.h>

#include <deque>
#include <memory>

#include "textio/host_terminal.hpp"

namespace portico {

enum class ConsoleDrawing { Automatic, ConsoleApi };

// takeOverHost on the given handles; ConsoleApi keeps away from the terminal
// sequences even where the console would act on them.
std::unique_ptr<HostTerminal> takeOverConsoleHost(HANDLE input, HANDLE output,
                                                  ConsoleDrawing drawing = ConsoleDrawing::Automatic);

// The keys of one console key event, appended to keys: none for a release or
// a modifier key alone, otherwise wRepeatCount keys. Enter, Backspace, Esc and
// Left are told by their virtual keys; other characters are mapped to code
// page 437 (keyForCharacter: the nearest character when the code page lacks
// it). A high
// surrogate is held in pendingSurrogate for the event that completes it.
void translateKeyEvent(const KEY_EVENT_RECORD& event, wchar_t& pendingSurrogate,
                       std::deque<Key>& keys);

// Whether the end of a run waits for a key: the input and the output are the
// console, and the console serves this process alone (consoleProcesses, what
// GetConsoleProcessList counts, is 1): the system made it for the program, as
// for a double-click, and closes its window when the program ends. Started
// from cmd or PowerShell, the shell shares the console and nothing waits.
bool waitsForKeyAtEnd(bool inputConsole, bool outputConsole, DWORD consoleProcesses);

// The line shown before that wait.
inline constexpr wchar_t kPressAKeyLine[] = L"Pulse una tecla para cerrar la ventana.";

// The console control handler of the host taken over (TRUE when it handled
// the event). For a close, logoff or shutdown it returns only once the host
// has been restored, or after a few seconds.
BOOL WINAPI onConsoleControl(DWORD event);

}  // namespace portico
