/*
 * Tests a note node: the record it saves for its text and size, loading that record back with or
 * without a size, when a text change asks its view for layout, and how text and size edits go
 * through the document's undo manager. A view delegate that counts layout requests and keeps a
 * frame size is attached to the note, and the tests read that count and size to see what the node
 * asks of its box and reads back from it.
 */
#include "MorvNode/Nodes/Notes/NoteNode.h"

#include <functional>

#include <gtest/gtest.h>

#include "MorvNode/Model/MVNodeInterfaceDelegate.h"
#include "MorvNode/Nodes/NodeTestSupport.h"
#include "Platform/UndoManager.h"

namespace {

// Only setNeedsLayout and the frame size do anything here: the first bumps the caller's counter,
// and the second holds whatever the node writes so a test can read it back.
class CountingNodeView : public MVNodeInterfaceDelegate {
public:
  // Holds a reference, so the counter must outlive the view; each test keeps it as a local of its
  // own body.
  explicit CountingNodeView(int& layouts) : layouts_(layouts) {}
  void setNeedsLayout() override { ++layouts_; }
  void remove() override {}
  void menuRename() override {}
  void refreshGraphicsPreviews() override {}
  void initParameterInterface() override {}
  pf::Point frameOrigin() const override { return {}; }
  void setFrameOrigin(pf::Point) override {}
  pf::Size frameSize() const override { return size_; }
  void setFrameSize(pf::Size size) override { size_ = size; }

private:
  int& layouts_;
  // Starts at 150 by 90, unlike the note's 140 by 80 default, so a saved size of {150, 90} shows
  // the size was read from the box.
  pf::Size size_{150, 90};
};

using NoteNodeTest = NodeGraphTest;

TEST_F(NoteNodeTest, NewNoteSavesItsTextAndSize)
{
  auto* note = add<NoteNode>("NoteNode");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->parameters().empty());
  EXPECT_EQ(note->nodeViewClass(), "MVNodeViewNote");
  const pf::PlistValue::Dictionary record = note->descriptionDictionary();
  // A new note carries the text "Note text" and a size of 140 by 80, saved as the string "{140,
  // 80}".
  EXPECT_EQ(record.find("Note text")->stringOr(), "Note text");
  EXPECT_EQ(record.find("Note size")->stringOr(), "{140, 80}");

  NoteNode loaded;
  loaded.initWithNodeID("9");
  // Starts from the saved record so every other key stays as saved and only the two note keys
  // differ.
  pf::PlistValue::Dictionary edited = record;
  edited.set("Note text", "Read me");
  edited.set("Note size", "{204, 96}");
  loaded.loadNodeDictionary(edited);
  EXPECT_EQ(loaded.noteText(), "Read me");
  EXPECT_EQ(loaded.noteSize(), pf::Size(204, 96));
}

TEST_F(NoteNodeTest, RecordWithoutSizeKeepsTheDefault)
{
  NoteNode loaded;
  loaded.initWithNodeID("9");
  // A record with just a class and an empty parameter list: the loaded note keeps the default text
  // and size.
  loaded.loadNodeDictionary({{"Node class", "NoteNode"}, {"Parameters", pf::PlistValue::emptyArray()}});
  EXPECT_EQ(loaded.noteText(), "Note text");
  EXPECT_EQ(loaded.noteSize(), pf::Size(140, 80));
}

TEST_F(NoteNodeTest, OnlyANewTextAsksTheBoxForLayout)
{
  auto* note = add<NoteNode>("NoteNode");
  int layouts = 0;
  note->setNodeView(std::make_unique<CountingNodeView>(layouts));
  // Setting the text the note already holds asks for no layout; only the change to "Other" brings
  // the count to 1.
  note->setNoteText("Note text");
  EXPECT_EQ(layouts, 0);
  note->setNoteText("Other");
  EXPECT_EQ(layouts, 1);
  // The saved size is the box's.
  EXPECT_EQ(note->descriptionDictionary().find("Note size")->stringOr(), "{150, 90}");
}

// A note's text and size are edits of the document: each change is one undo step under its
// own name, undo and redo bring back both the note and its box, and setting what the note
// already holds records nothing.
TEST_F(NoteNodeTest, TextAndSizeChangesAreUndoableSteps)
{
  auto* note = add<NoteNode>("NoteNode");
  ASSERT_NE(note, nullptr);
  int layouts = 0;
  auto box = std::make_unique<CountingNodeView>(layouts);
  CountingNodeView* view = box.get();
  note->setNodeView(std::move(box));
  pf::UndoManager& undoManager = *document.undoManager();

  // Each case pairs a change, a setter with the value the note already holds, a check that the
  // change took, and the undo action name the change must register.
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<void()> same;
    std::function<bool()> changed;
    const char* actionName;
  } cases[] = {
      {"text", [&] { note->setNoteText("Read me first"); }, [&] { note->setNoteText("Note text"); },
       [&] { return note->noteText() == "Read me first"; }, "edit note"},
      {"size", [&] { note->setNoteSize({220, 130}); }, [&] { note->setNoteSize({140, 80}); },
       [&] { return note->noteSize() == pf::Size(220, 130); }, "resize note"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    step([&] {});
    // The content state is read as a token: equal before and after means no edit was recorded, and
    // undo must bring it back to this value.
    const unsigned long long before = undoManager.contentState();
    step(each.same);
    EXPECT_EQ(undoManager.contentState(), before) << "an unchanged value is no edit";
    step(each.change);
    ASSERT_TRUE(each.changed());
    EXPECT_NE(undoManager.contentState(), before);
    EXPECT_EQ(undoManager.undoActionName(), each.actionName);
    undo();
    EXPECT_FALSE(each.changed());
    EXPECT_EQ(undoManager.contentState(), before);
    runLoop.runEvent([&] { undoManager.redo(); });
    EXPECT_TRUE(each.changed());
    // Undoing the redone change leaves the note at its defaults for the next case.
    undo();
  }
  EXPECT_EQ(note->noteText(), "Note text");
  EXPECT_EQ(note->noteSize(), pf::Size(140, 80));
  // The box's frame went back to 140 by 80 through the undo, not only the note's own size.
  EXPECT_EQ(view->frameSize(), pf::Size(140, 80)) << "undoing a resize resizes the box";
  // A fresh resize outside the table checks that redo writes the frame as well.
  step([&] { note->setNoteSize({220, 130}); });
  undo();
  runLoop.runEvent([&] { undoManager.redo(); });
  EXPECT_EQ(view->frameSize(), pf::Size(220, 130)) << "redoing it too";
}

}  // namespace
