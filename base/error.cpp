/*
 * Composes an error's message in the base class, which is initialised before the members move
 * reason and subject away.
 */
#include "base/error.h"

#include <utility>

namespace pelzo {

CError::CError(EError code, std::string reason, std::string subject, bool quoted)
    : std::runtime_error(subject.empty() ? reason : (quoted ? "'" + subject + "'" : subject) + ": " + reason),
      code_(code),
      reason_(std::move(reason)),
      subject_(std::move(subject)) {}

}  // namespace pelzo
