#pragma once

#include <string>

class MVNode;

// The subject of a parameter's undo name: the node's display name and the parameter's label,
// lower-cased ("shape size"), with the words that end the name and start the label said once
// ("artboard size", never "artboard artboard size"; "opacity" for an Opacity box's Opacity; "apply
// function" for an Apply Function box's Function). Without a node, the label alone.
std::string undoSubject(const MVNode* node, const std::string& label);
