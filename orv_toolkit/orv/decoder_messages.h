#pragma once
// Decoder messages (libtiff's warnings and errors, FreeImage's messages, Qt's readers'
// warnings) are capped for each decode: a small file can make a decoder warn millions of
// times, once a strip or a marker.
#include <cstdint>
#include <string>
#include <string_view>

namespace orv
{
// Messages of one decode written before the rest are only counted.
constexpr std::uint64_t decoder_messages_shown = 5;

// Marks a decode on the calling thread, for as long as it lives: the first
// decoder_messages_shown messages are written, the others counted, and at its end one line on
// standard error names the subject and the count ("<subject>: 12 more decoder messages not
// shown"). A scope opened inside another joins it. Installs libtiff's handlers the first time.
class decoder_message_scope
{
public:
  explicit decoder_message_scope(std::string subject);
  ~decoder_message_scope();
  decoder_message_scope(const decoder_message_scope&) = delete;
  decoder_message_scope& operator=(const decoder_message_scope&) = delete;

private:
  std::string subject;
  std::uint64_t written = 0, held_back = 0;
  std::string last; // the last message, shown or not
  decoder_message_scope* outer;

  // The calling thread's decode: the scope that opened it, into which inner ones join.
  static decoder_message_scope* outermost();

  friend bool decoder_message_shown();
  friend void note_decoder_message(std::string_view) noexcept;
  friend std::string last_decoder_message();
};

// Keeps `message` as the calling thread's decode's last (a decoder that gives no picture often
// says why only there). Never throws: decoders call it from C code, often out of memory.
void note_decoder_message(std::string_view message) noexcept;

// The last message a decoder gave in the calling thread's decode; empty outside one.
std::string last_decoder_message();

// Why the calling thread's decode gave no picture, for its refusal line: the decoder's own words
// (`words`, empty where it gives none) and its last message.
std::string decoder_failure(std::string words);

// Whether a decoder's message on the calling thread is to be written: true outside a decode
// and for the first few of one; false (and counted) for the rest. Any thread may call.
bool decoder_message_shown();
}
