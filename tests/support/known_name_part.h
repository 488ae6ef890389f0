// Temporary names are drawn at random so that nobody can plant a link at
// them beforehand; this source makes the first draw known, so that a test
// can plant one there and see the writer step around it. Later draws are
// the system's.
#pragma once

#include <string>
#include <vector>

#include "standin/unique_file.h"

namespace velmora_test {

class KnownFirstNamePart {
public:
    static constexpr char kFirst[] = "0123456789abcdef";

    // Valid while this object lives.
    standin::NamePartSource Source() {
        return [this] {
            drawn_.push_back(drawn_.empty() ? std::string(kFirst) : standin::UnguessablePart());
            return drawn_.back();
        };
    }
    const std::vector<std::string>& Drawn() const { return drawn_; }

private:
    std::vector<std::string> drawn_;
};

}  // namespace velmora_test
