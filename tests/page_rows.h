// What the chart's web page says in its table of days.
#ifndef PAGEHIT_TESTS_PAGE_ROWS_H
#define PAGEHIT_TESTS_PAGE_ROWS_H

#include <string>

// The count in the page's table row of a day, after its label (and what the
// page says of the day's coverage, if anything).
inline std::string RowCount(const std::string& page, const std::string& label)
{
  const auto row = page.find("<th scope=\"row\">" + label);
  const auto cell = page.find("<td>", row);
  if (row == std::string::npos || cell == std::string::npos) {
    return "no row for " + label;
  }
  return page.substr(cell + 4, page.find("</td>", cell) - cell - 4);
}

#endif
