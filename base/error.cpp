#include "base/error.h"

#include <utility>

namespace pelzo {

CError::CError(EError code, std::string reason, std::string subject)
    : std::runtime_error(subject.empty() ? reason : "'" + subject + "': " + reason),
      code_(code),
      reason_(std::move(reason)),
      subject_(std::move(subject)) {}

}  // namespace pelzo
