// One-line messages on an error stream, made of pieces: a program's own
// words as they are, and text from a command line or a file, which never
// reaches the terminal raw.
#ifndef SIDTRACK_TEXT_MESSAGE_HPP
#define SIDTRACK_TEXT_MESSAGE_HPP

#include <initializer_list>
#include <string_view>

#include "text/text.hpp"

namespace sidtrack {

// A piece of a message: our own text as it is, or text from the command
// line or a file, which never reaches the terminal raw.
struct message_piece {
  enum class kind { plain, quoted, name };
  message_piece(std::string_view t) : text(t) {}  // NOLINT(google-explicit-constructor)
  message_piece(const char* t) : text(t) {}       // NOLINT(google-explicit-constructor)
  message_piece(std::string_view t, kind k) : text(t), how(k) {}
  std::string_view text;
  kind how = kind::plain;
};

// Command-line text, always in quotes ('--from', 'x').
inline message_piece quoted(std::string_view text) { return {text, message_piece::kind::quoted}; }
// A file name: bare where that is safe, else quoted.
inline message_piece file_name(std::string_view text) { return {text, message_piece::kind::name}; }

// The pieces alone, each as its kind says.
inline void put_pieces(output_sink& err, std::initializer_list<message_piece> pieces) {
  for (const message_piece& piece : pieces) {
    switch (piece.how) {
      case message_piece::kind::plain:
        put(err, piece.text);
        break;
      case message_piece::kind::quoted:
        put_quoted(err, piece.text);
        break;
      case message_piece::kind::name:
        put_quoted_if_needed(err, piece.text);
        break;
    }
  }
}

// "PROGRAM: " and the pieces, as one line.
inline void complain_as(std::string_view program, output_sink& err,
                        std::initializer_list<message_piece> pieces) {
  put(err, program);
  put(err, ": ");
  put_pieces(err, pieces);
  put(err, "\n");
}

}  // namespace sidtrack

#endif  // SIDTRACK_TEXT_MESSAGE_HPP
