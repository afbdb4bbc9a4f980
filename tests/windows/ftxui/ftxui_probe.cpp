// Draws a small trading table with FTXUI to text (Render + Screen::ToString) and writes the bytes
// to standard output unchanged: a bordered table with a header row in bold, a right-aligned price
// column, cells of non-ASCII text (one wide, two columns per character), and a coloured status.
#include <cstdio>
#include <string>

#include <ftxui/dom/elements.hpp>
#include <ftxui/dom/table.hpp>
#include <ftxui/screen/screen.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // no CR added before each LF
#endif
  using namespace ftxui;
  auto price = [](const char* text) { return ftxui::text(text) | align_right; };
  Table table({
      {text("Symbol"), text("Bid"), text("Ask"), text("Status")},
      {text("AAPL"), price("150.01"), price("150.02"), text("filled") | color(Color::Green)},
      {text("Zürich €"), price("9.95"), price("10.00"), text("PAPER") | color(Color::Yellow)},
      {text("東証 7203"), price("2,845"), price("2,846"), text("—")},
  });
  table.SelectAll().Border(LIGHT);
  table.SelectAll().SeparatorVertical(LIGHT);
  table.SelectRow(0).Decorate(bold);
  table.SelectRow(0).BorderBottom(LIGHT);
  Element document = vbox({table.Render(), text("width of 東証: " + std::to_string(string_width("東証")))});
  Screen screen = Screen::Create(Dimension::Fit(document), Dimension::Fit(document));
  Render(screen, document);
  const std::string out = screen.ToString();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("\n", stdout);
  return 0;
}
