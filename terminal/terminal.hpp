// The terminal: the sequences the programs send it, its settings and their
// restore, job control, and the signals that end a program holding it.
// What the dialogue clears and drops, and what the live view takes and puts
// back on every way out, live here and nowhere else. Everything marked safe
// in a signal handler may be called from one; nothing here allocates.
#ifndef SIDTRACK_TERMINAL_TERMINAL_HPP
#define SIDTRACK_TERMINAL_TERMINAL_HPP

#include <csignal>
#include <cstddef>
#include <string_view>

#include "text/text.hpp"

namespace sidtrack {

// ECMA-48 sequences.
inline constexpr std::string_view CURSOR_HOME = "\x1b[H";
inline constexpr std::string_view CLEAR_TO_LINE_END = "\x1b[K";
inline constexpr std::string_view CLEAR_BELOW = "\x1b[J";
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[H\x1b[2J";
// The alternate screen, no cursor, no line wrap; and back.
inline constexpr std::string_view FULL_SCREEN_ENTER = "\x1b[?1049h\x1b[?25l\x1b[?7l";
inline constexpr std::string_view FULL_SCREEN_LEAVE = "\x1b[?7h\x1b[?25h\x1b[?1049l";

bool is_terminal(int fd);
// Empties the screen and puts the cursor in its top-left corner.
void clear_screen(output_sink& out);
// Drops every character received and not yet consumed.
void drop_type_ahead(input_source& in);

// Whether the terminal of `fd` is ours to change: its foreground process
// group is ours, it has none, or it is not our controlling terminal at all.
// Safe in a signal handler.
bool in_foreground(int fd);

// The screen's size, 80 x 24 where the terminal does not say.
void screen_size(int fd, int& columns, int& rows);

// The signal numbers the kernel knows are 1 to LAST_SIGNAL.
inline constexpr int LAST_SIGNAL = _NSIG - 1;

// The kernel's signal mask, word for word. glibc's sigset_t calls leave out
// 32 and 33, which it keeps for its threads; these programs run one thread
// and use neither, and their default action ends a process, so a live
// front end holds them with the others through the system calls
// themselves.
class kernel_mask {
 public:
  void add(int signal) { bits_[word(signal)] |= bit(signal); }
  void remove(int signal) { bits_[word(signal)] &= ~bit(signal); }
  bool has(int signal) const { return (bits_[word(signal)] & bit(signal)) != 0; }
  bool empty() const;
  // SIG_BLOCK, SIG_UNBLOCK or SIG_SETMASK this mask, as sigprocmask does.
  void apply(int how, kernel_mask* before = nullptr) const;
  // A non-blocking signalfd for these signals, or -1.
  int signal_fd() const;

 private:
  static constexpr std::size_t WORD_BITS = 8 * sizeof(unsigned long);
  static_assert(LAST_SIGNAL % WORD_BITS == 0, "the kernel's mask is whole words");
  static constexpr std::size_t WORDS = LAST_SIGNAL / WORD_BITS;
  static std::size_t word(int signal) { return static_cast<std::size_t>(signal - 1) / WORD_BITS; }
  static unsigned long bit(int signal) {
    return 1UL << (static_cast<std::size_t>(signal - 1) % WORD_BITS);
  }
  unsigned long bits_[WORDS] = {};
};

// Whether `signal` is ignored now (by nohup, or a background job of a shell
// without job control): a live front end leaves those alone.
bool is_ignored(int signal);

// Lets `signal` act at its default action: the process ends here, or stops
// and returns once continued. Returns at once if the signal is ignored.
// `signal` may be held: it is let through for its delivery and held again.
void act_at_default(int signal);

// The signals of a full-screen view, sorted once at its start. Those ignored
// then stay ignored.
struct view_signals {
  kernel_mask taken;        // for the view's loop: `ending`, SIGWINCH, SIGCONT, SIGTSTP
  kernel_mask ending;       // the terminal back, then at their default
  kernel_mask faults;       // the terminal back from a handler (hold_full_screen)
  kernel_mask job_control;  // SIGTTOU, SIGTTIN: a call refused in the background fails
};
view_signals sort_view_signals();

// A full screen held on a terminal: the alternate screen, no cursor, no
// line wrap and, with keys, cbreak mode, taken only while in the foreground
// and put back on every way out, also from a fault. One at a time: its
// state is a static record that the fault handler reads. Frames go out
// through a description of the terminal of the hold's own that never
// blocks (so that a terminal stopped by Ctrl-S holds a frame back but never
// the view), queued behind the screen's modes and sent as far as the
// terminal takes them.
namespace full_screen {

// Holds the terminal of `out_fd`, with keys from `in_fd` if it is a
// terminal; installs the handlers of `signals.faults` and
// `signals.job_control`. Changes nothing on the screen yet.
void hold(int out_fd, int in_fd, const view_signals& signals);
// Puts the screen back if taken, removes the handlers, closes the
// description.
void release();

// The description frames go out on, and the keys' (or -1).
int screen_fd();
int keys_fd();

bool is_ours();  // both descriptors in the foreground
bool taken();
void take();  // cbreak, and the screen's modes queued first
// Puts the screen back: a Ctrl-S undone, the rest of the frame on its way
// sent or flushed, the modes left (waiting at most a second for a terminal
// that takes none for now), the settings back. Safe in a signal handler.
void give_back();

// Whether a frame is still on its way, and whether anything is.
bool frame_on_its_way();
bool all_sent();
// Queues a frame, which must outlive its sending. Only when none is on its way.
void queue(std::string_view frame);
// Sends what is queued, as far as the terminal takes it now; false on an
// error (errno tells), also when the terminal refused a background write.
bool send_queued();

}  // namespace full_screen

}  // namespace sidtrack

#endif  // SIDTRACK_TERMINAL_TERMINAL_HPP
