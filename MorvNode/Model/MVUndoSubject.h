#pragma once

#include <string>

class MVNode;

// The subject of a parameter's undo name: the node's display name and the parameter's label,
// lower-cased ("shape size"). A label that starts with the node's name stands alone ("artboard
// size", never "artboard artboard size"). Without a node, the label alone.
std::string undoSubject(const MVNode* node, const std::string& label);
