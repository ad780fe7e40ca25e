// SPDX-License-Identifier: GPL-3.0-or-later
// Writes virtual_keys.htm: every Windows virtual-key code a mapping can use,
// with the key it names and, on Linux, the X keysym Kelvaro sends for it.
// The Windows build writes the Windows page: there each code is sent as itself.
#include <cstdio>
#include <string_view>

#include "desktop/virtual_keys.h"

namespace {
// Goes through the text byte by byte and replaces just the characters that mean something in HTML;
// the bytes of multi-byte characters pass unchanged. `text` must not be null, as it is read at
// once.
void Escaped(const char* text) {
  for (; *text; ++text) {
    switch (*text) {
      case '<': std::fputs("&lt;", stdout); break;
      case '>': std::fputs("&gt;", stdout); break;
      case '&': std::fputs("&amp;", stdout); break;
      case '"': std::fputs("&quot;", stdout); break;
      default: std::fputc(*text, stdout);
    }
  }
}
}  // namespace

// Markdown for docs/virtual-keys.md.
int Markdown() {
  // The literal ends with the table's separator row and puts adds the line break, so the first row
  // of the loop below follows directly. A blank line between them would end the Markdown table.
  std::puts("# Virtual-key codes\n\n"
            "A mapping's keys are Windows virtual-key codes, typed in hexadecimal in the Add Keys dialog. "
            "On Linux each code is sent as the X keysym below, through the XTEST extension, to the window "
            "that has the focus. A keysym the current keyboard map lacks is bound to a spare keycode for "
            "the event and given back afterwards. Codes that send nothing still take their 10 ms in a "
            "sequence. The program's help page (F1) is written from the same table.\n\n"
            "| Code | Name | Key | Sent (X keysym) |\n|---|---|---|---|");
  // An unescaped bar would start a new column, so a|b is written as a\|b.
  auto cell = [](const char* text) {
    for (; *text; ++text) {
      if (*text == '|') std::fputc('\\', stdout);
      std::fputc(*text, stdout);
    }
  };
  for (const auto& key : kelvaro::desktop::VirtualKeyTable()) {
    // Hexadecimal in capitals without a prefix, the form the dialog expects: code 32 appears as
    // 20.
    std::printf("| %X | ", key.code);
    cell(key.name);
    std::fputs(" | ", stdout);
    cell(key.meaning);
    // A keysym of 0 marks a code that sends nothing; xName is read only when there is a keysym.
    std::printf(" | %s |\n", key.keysym ? key.xName : "nothing");
  }
  return 0;
}

namespace {

// The part of the page that both builds share. It defines the class "none", which greys the cells
// of a row; the row code outside Windows sets it.
constexpr char kHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<title>Kelvaro - Virtual Key Codes</title>\n<style>\n"
    "body{font-family:sans-serif;margin:2em;max-width:60em}\n"
    "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.2em .6em;text-align:left}\n"
    "th{background:#ddd}tr.none td{color:#888}code{font-size:110%}\n</style></head><body>\n"
    "<h1>Virtual Key Codes</h1>\n"
    "<p>In the Add Keys dialog a key is typed as its virtual-key code in hexadecimal, without "
    "<code>0x</code>: <code>20</code> for Space, <code>41</code> for the letter A, <code>70</code> for F1. "
    "Press adds a key-down, Release a key-up: a sequence such as Press 11, Press 43, Release 43, Release 11 "
    "types Ctrl+C.</p>\n";

#ifdef _WIN32
// Opens the table with three header cells, which must match the three cells per row written in the
// _WIN32 branch of main.
constexpr char kSystem[] =
    "<p>Each code is sent to the window as that virtual key, as a keyboard would send it: letters and digits "
    "send the plain key; hold Shift (10) around them for capitals. The keys of the navigation block, the "
    "arrows, the right-hand Ctrl and Alt and the browser and media keys are sent as extended keys. Keys marked "
    "<em>(US)</em> are the keys at those places on a US keyboard; on another layout they type what that "
    "layout has there. Codes 1 to 6 name mouse buttons: sent as keys, they click nothing.</p>\n"
    "<table>\n<tr><th>Code (hex)</th><th>Name</th><th>Key</th></tr>";
#else
// Opens the table with four header cells; the fourth belongs to the keysym cell that main writes
// in the branch for other systems.
constexpr char kSystem[] =
    "<p>Letters and digits send the plain key; hold Shift (10) around them for capitals. Keys marked "
    "<em>(US)</em> are the keys at those places on a US keyboard. Codes that have no key on Linux send "
    "nothing, but still take their 10 ms in the sequence.</p>\n"
    "<table>\n<tr><th>Code (hex)</th><th>Name</th><th>Key</th><th>Sent on Linux (X keysym)</th></tr>";
#endif

}  // namespace

// Everything goes to standard output, for the caller to redirect into a file. With --markdown as
// the first argument the Markdown table is written; with any other argument, or none, the HTML
// page is.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--markdown") return Markdown();
  std::fputs(kHead, stdout);
  // puts ends the header row's line; kHead brings its own line break and therefore goes through
  // fputs.
  std::puts(kSystem);
  for (const auto& key : kelvaro::desktop::VirtualKeyTable()) {
#ifdef _WIN32
    std::printf("<tr><td><code>%X</code></td><td>", key.code);
    Escaped(key.name);
    std::fputs("</td><td>", stdout);
    Escaped(key.meaning);
#else
    // Code 32 with a keysym starts its row as <tr><td><code>20</code></td><td>; without one the
    // row opens with class="none". The cell left open here receives the name.
    std::printf("<tr%s><td><code>%X</code></td><td>", key.keysym ? "" : " class=\"none\"", key.code);
    Escaped(key.name);
    std::fputs("</td><td>", stdout);
    Escaped(key.meaning);
    std::fputs("</td><td>", stdout);
    // Checked before xName is touched, since Escaped cannot take a null pointer.
    if (key.keysym) {
      Escaped(key.xName);
    } else {
      std::fputs("nothing", stdout);
    }
#endif
    // Closes the last cell opened in either branch, so each branch must leave exactly one open.
    std::puts("</td></tr>");
  }
  // Ends the table that kSystem opened and the body that kHead opened.
  std::puts("</table>\n</body></html>");
  return 0;
}
