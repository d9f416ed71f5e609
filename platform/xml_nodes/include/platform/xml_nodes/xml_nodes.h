#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::xml {

// True for an element named `name`.
bool Is(const xmlNode* node, const char* name);
// Element children of `parent` named `name`, in document order.
std::vector<const xmlNode*> Children(const xmlNode* parent, const char* name);
// The attribute's value; empty when the attribute is absent.
std::optional<std::string> Attribute(const xmlNode* node, const char* name);

}  // namespace platform::xml
