// The list box that shows the instrument list, one entry per instrument in list order. The
// main dialog implements it with its widget; a run given one rebuilds it after ordering the
// instruments and selects an entry at its end.
#pragma once

#include <string_view>

namespace tonwrit {

class InstrumentList {
 public:
  virtual ~InstrumentList() = default;

  virtual void ListResetContent() = 0;
  virtual void ListInsertString(int index, std::string_view text) = 0;
  virtual void ListSetFocus() = 0;
  // The selected entry's index, negative when none is selected.
  [[nodiscard]] virtual int ListGetCurSel() const = 0;
  virtual void ListSetCurSel(int index) = 0;
};

}  // namespace tonwrit
