#include "page/read_along_page.h"

#include "roll/roll_model.h"
#include "roll/text_link.h"

namespace tonwrit::page {

PageOutcome WritePage(const PageSource& /*source*/, const std::string& /*path*/,
                      const PageOptions& /*options*/) {
  return {PageResult::kCantWrite, std::string(kMsgCantWritePage)};
}

PageOutcome WritePage(const RollModel& /*model*/, const TextLink& /*link*/,
                      std::string_view /*text*/, const std::string& /*path*/,
                      const PageOptions& /*options*/) {
  return {PageResult::kCantWrite, std::string(kMsgCantWritePage)};
}

}  // namespace tonwrit::page
