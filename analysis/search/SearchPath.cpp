#include "SearchPath.h"

#include "TextList.h"

std::vector<std::string> CSearchPath::SplitPathVariable(const std::string& value) {
    return SplitTrimmed(value, ';');
}
