/* The floor of the start-up benchmark: the least a program must do to show the
 * first question on a terminal. It sets raw mode, asks the cursor position and
 * waits up to 200 ms for the answer, draws the prompt as portico does, and
 * waits for a key; then it gives the terminal back. */

#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios found;
  struct termios raw;
  if (tcgetattr(0, &found) != 0) return 1;
  raw = found;
  raw.c_lflag &= (tcflag_t) ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= (tcflag_t) ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);

  static const char request[] = "\033[6n";
  if (write(1, request, sizeof request - 1) < 0) return 1;
  struct pollfd input = {0, POLLIN, 0};
  char c = 0;
  while (c != 'R' && poll(&input, 1, 200) > 0 && read(0, &c, 1) == 1) {
  }

  /* The bytes that portico draws its first question with. */
  static const char screen[] =
      "\033[?25l\033[0m\033[1;24r\033[1;1H\033[JT\303\255tulo\033[1;8Hgeneral\033[1;16H="
      "\033[1;18H\033[?25h";
  if (write(1, screen, sizeof screen - 1) < 0) return 1;
  if (read(0, &c, 1) < 0) c = 0;

  tcsetattr(0, TCSANOW, &found);
  return 0;
}
