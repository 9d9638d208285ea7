// Paste and copy through the pasteboard of the rig: the order of the flavours, image references
// carried between notes, images stored through the writer within the size limit.
#include <gtest/gtest.h>

#include <map>

#include <fmt/core.h>

#include <filesystem>

#include "bkl_core/utf8.hpp"
#include "bkl_test/temp_dir.hpp"
#include "monitors_rig.hpp"

namespace bkl_platform_mac::ntv::monitors::test {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct WriterCall {
  std::string id;
  size_t bytes;
  std::string ext;
};

// A writer that records its calls and stores every image as "assets/img<n>.<ext>".
struct Writer {
  std::vector<WriterCall> calls;
  AssetWriter hook() {
    return [this](const std::string& id, std::string_view bytes, const std::string& ext) -> bkl_core::Result<std::string> {
      calls.push_back(WriterCall{id, bytes.size(), ext});
      return "assets/img" + std::to_string(calls.size()) + "." + ext;
    };
  }
};

std::vector<std::string> failures(std::vector<NtvEvent> evs) {
  std::vector<std::string> out;
  for (const auto& e : evs) {
    if (auto* f = e.as<NtvEvent::PasteFailed>()) out.push_back(f->id + ":" + f->reason);
  }
  return out;
}

// The first bytes of each image kind the paste takes.
const std::string PNG_SIG = "\x89PNG\r\n\x1A\n";
const std::string JPG_SIG = "\xFF\xD8\xFF\xE0";
const std::string GIF_SIG = "GIF89a";
const std::string TIFF_SIG = std::string("II*\0", 4);

struct PasteFixture : ::testing::Test {
  Rig rig;
  Placed p{rig, "dst", "start"};
  Writer writer;
  void SetUp() override {
    p.edit();
    p.select(5, 0);
    (void)rig.events();
  }
  void paste(AssetCopier copier = {}) { paste_arm(p.h.cell(), PasteHooks{writer.hook(), std::move(copier)}); }
  bkl_sys::Pasteboard& pb() { return rig.pasteboard; }
};

TEST_F(PasteFixture, OurMarkdownIsPreferredOverPlainText) {
  pb().set_string("plain words", bkl_sys::PASTEBOARD_TYPE_STRING);
  pb().set_string("**bold**", TYPE_MD);
  CaptureStderr();
  paste();
  EXPECT_EQ(GetCapturedStderr(), "[ntv] paste internal md len=8\n");
  EXPECT_EQ(p.md(), "start**bold**");
}

TEST_F(PasteFixture, ImageReferencesFromAnotherNoteAreCopiedAndRewritten) {
  const std::string md = "see\n![a](assets/a.png)\n  ![b](assets/b.png)\r\n![c](assets/c.png)\n![w](web/x.png)";
  pb().set_string(md, TYPE_MD);
  pb().set_string("src", TYPE_MD_SRC);
  std::vector<std::string> asked;
  CaptureStderr();
  paste([&](const std::string& from, const std::string& to, const std::string& ref) -> std::optional<std::string> {
    asked.push_back(from + ">" + to + ":" + ref);
    if (ref == "assets/a.png") return "assets/a-2.png";  // renamed in the target folder
    if (ref == "assets/b.png") return ref;               // nothing to change
    return std::nullopt;                                 // missing image
  });
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] paste internal cross-board: 1 ref(s) migrated\n"));
  EXPECT_EQ(asked, (std::vector<std::string>{"src>dst:assets/a.png", "src>dst:assets/b.png", "src>dst:assets/c.png"}));
  const std::string out = p.md();
  EXPECT_THAT(out, HasSubstr("![a](assets/a-2.png)"));
  EXPECT_THAT(out, HasSubstr("![b](assets/b.png)"));
  EXPECT_THAT(out, HasSubstr("![c](assets/c.png)"));
}

TEST_F(PasteFixture, MarkdownWithoutItsSourcePastesUnchanged) {
  pb().set_string("![a](assets/a.png)", TYPE_MD);
  int calls = 0;
  paste([&](const std::string&, const std::string&, const std::string&) {
    ++calls;
    return std::optional<std::string>("assets/z.png");
  });
  EXPECT_EQ(calls, 0);
  EXPECT_THAT(p.md(), HasSubstr("![a](assets/a.png)"));
}

TEST_F(PasteFixture, PlainTextIsCleanedAndObjectCharactersAloneInsertNothing) {
  pb().set_string("\xEF\xBF\xBC\xEF\xBF\xBC", bkl_sys::PASTEBOARD_TYPE_STRING);
  CaptureStderr();
  paste();
  EXPECT_EQ(GetCapturedStderr(), "[ntv] paste drop-fffc-only\n");
  EXPECT_EQ(p.md(), "start");
  pb().set_string(" one\r\ntwo", bkl_sys::PASTEBOARD_TYPE_STRING);
  paste();
  EXPECT_EQ(p.md(), "start one\ntwo");
}

TEST_F(PasteFixture, ImageDataGoesToTheWriterWithItsExtension) {
  struct Row {
    std::string_view type;
    std::string ext;
  };
  const Row rows[] = {{bkl_sys::PASTEBOARD_TYPE_PNG, "png"}, {bkl_sys::PASTEBOARD_TYPE_JPEG, "jpg"},
                      {bkl_sys::PASTEBOARD_TYPE_GIF, "gif"}, {bkl_sys::PASTEBOARD_TYPE_TIFF, "tiff"}};
  const std::map<std::string, std::string> eight_bytes = {
      {"png", PNG_SIG}, {"jpg", JPG_SIG + "JFIF"}, {"gif", GIF_SIG + "xx"}, {"tiff", TIFF_SIG + "data"}};
  for (const auto& r : rows) {
    pb().clear_contents();
    pb().set_data(eight_bytes.at(r.ext), r.type);
    CaptureStderr();
    paste();
    EXPECT_THAT(GetCapturedStderr(),
                HasSubstr(fmt::format("[ntv] paste image rel=assets/img{}.{} bytes=8 ext={}\n", writer.calls.size(), r.ext, r.ext)));
    ASSERT_FALSE(writer.calls.empty());
    EXPECT_EQ(writer.calls.back().ext, r.ext);
    EXPECT_EQ(writer.calls.back().id, "dst");
  }
  EXPECT_THAT(p.md(), HasSubstr("![](assets/img1.png)"));
  EXPECT_THAT(p.md(), HasSubstr("![](assets/img4.tiff)"));
}

// Another program names the clipboard's types: bytes offered as an image that carry no image
// signature are not stored (the text beside them is pasted), and an image offered under the
// wrong type is stored with its own extension.
TEST_F(PasteFixture, ImageTypesAreCheckedByTheirBytes) {
  pb().set_data(std::string(1 << 20, 'z'), bkl_sys::PASTEBOARD_TYPE_PNG);
  pb().set_string("plain words", bkl_sys::PASTEBOARD_TYPE_STRING);
  paste();
  EXPECT_TRUE(writer.calls.empty());
  EXPECT_EQ(p.md(), "startplain words");

  pb().clear_contents();
  pb().set_data("<html>not a gif</html>", bkl_sys::PASTEBOARD_TYPE_GIF);
  pb().set_data(JPG_SIG + "jpeg bytes", bkl_sys::PASTEBOARD_TYPE_TIFF);
  paste();
  ASSERT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(writer.calls[0].ext, "jpg");

  EXPECT_EQ(image_kind(PNG_SIG), std::optional<std::string>("png"));
  EXPECT_EQ(image_kind(std::string("MM\0*", 4)), std::optional<std::string>("tiff"));
  EXPECT_EQ(image_kind("GIF87a"), std::optional<std::string>("gif"));
  EXPECT_EQ(image_kind("\x89PNG"), std::nullopt);
  EXPECT_EQ(image_kind(""), std::nullopt);
}

TEST_F(PasteFixture, ImageDataSizeLimitIsExact) {
  pb().set_data(PNG_SIG + std::string(IMAGE_LIMIT - PNG_SIG.size(), 'x'), bkl_sys::PASTEBOARD_TYPE_PNG);
  paste();
  ASSERT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(writer.calls[0].bytes, IMAGE_LIMIT);
  EXPECT_TRUE(failures(rig.events()).empty());

  pb().set_data(PNG_SIG + std::string(IMAGE_LIMIT + 1 - PNG_SIG.size(), 'x'), bkl_sys::PASTEBOARD_TYPE_PNG);
  CaptureStderr();
  paste();
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] paste image REJECTED >50MB (52428801 bytes), paste cancelled\n"));
  EXPECT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(failures(rig.events()), std::vector<std::string>{"dst:oversize"});

  // The X clipboard reader stops one byte past the limit and gives no image's bytes back: still
  // too large, and said so (it was taken for no image and dropped without a word).
  pb().set_data(std::string(IMAGE_LIMIT + 1, '\0'), bkl_sys::PASTEBOARD_TYPE_PNG);
  paste();
  EXPECT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(failures(rig.events()), std::vector<std::string>{"dst:oversize"});
}

TEST_F(PasteFixture, WithoutAWriterTheImageFailsWithItsLine) {
  pb().set_data(PNG_SIG, bkl_sys::PASTEBOARD_TYPE_PNG);
  CaptureStderr();
  paste_arm(p.h.cell(), PasteHooks{});
  const std::string err = GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("bkl-ntv: paste image write failed, paste cancelled: asset writer hook 未注册（探针实例）\n"));
  EXPECT_THAT(err, HasSubstr("[ntv] paste image FAILED cancel: asset writer hook 未注册（探针实例）\n"));
  EXPECT_EQ(failures(rig.events()), std::vector<std::string>{"dst:write-failed"});
  EXPECT_EQ(p.md(), "start");
}

TEST_F(PasteFixture, AnEmptyPasteboardDoesNothing) {
  pb().clear_contents();
  CaptureStderr();
  paste();
  EXPECT_EQ(GetCapturedStderr(), "[ntv] paste no string no image flavor, silent\n");
  EXPECT_EQ(p.md(), "start");
}

struct FilePaste : PasteFixture {
  bkl_test::TempDir dir;
  // A file of that size that starts like the image its name says (png, jpg) or with nothing.
  std::string url_of(const std::string& name, size_t size) {
    const auto path = dir / name;
    const std::string ext = path.extension().string();
    bkl_test::write_file(path, ext == ".png" ? PNG_SIG : ext == ".JPG" || ext == ".jpg" ? JPG_SIG : "");
    std::filesystem::resize_file(path, size);
    return "file://" + path.string();
  }
};

TEST_F(FilePaste, AnImageFileComesBeforeItsNameAsText) {
  pb().set_string(url_of("Shot 1.JPG", 10), bkl_sys::PASTEBOARD_TYPE_FILE_URL);
  pb().set_string("Shot 1.JPG", bkl_sys::PASTEBOARD_TYPE_STRING);
  paste();
  ASSERT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(writer.calls[0].ext, "jpg");
  EXPECT_EQ(writer.calls[0].bytes, 10u);
  EXPECT_THAT(p.md(), testing::Not(HasSubstr("Shot")));
}

// A file named like an image whose bytes are no image is pasted as its name, never stored,
// whatever image extension it carries; a file that is one is stored under its own kind.
TEST_F(FilePaste, AFileNamedLikeAnImageThatIsNoneIsNotStored) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row none[] = {{"notes.png", "just text"},
                      {"b.webp", "just text"},
                      {"c.bmp", "just text"},
                      {"d.heic", "just text"},
                      {"e.WEBP", "#!/bin/sh\nrm -rf ~\n"},
                      {"f.tif", "text"},
                      {"g.webp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16)},
                      {"k.bmp", "BMW service notes, not a picture"}};
  std::string shown = "start";
  for (const auto& r : none) {
    SCOPED_TRACE(r.name);
    pb().clear_contents();
    bkl_test::write_file(dir / r.name, r.bytes);
    pb().set_string("file://" + (dir / r.name).string(), bkl_sys::PASTEBOARD_TYPE_FILE_URL);
    pb().set_string(r.name, bkl_sys::PASTEBOARD_TYPE_STRING);
    paste();
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_EQ(p.md(), shown += r.name);
  }
  const Row images[] = {{"h.webp", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16) + "data"},
                        {"i.bmp", std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18) + "pixel data"},
                        {"j.HEIC", std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16) + "mif1heic"}};
  for (const auto& r : images) {
    SCOPED_TRACE(r.name);
    writer.calls.clear();
    pb().clear_contents();
    bkl_test::write_file(dir / r.name, r.bytes);
    pb().set_string("file://" + (dir / r.name).string(), bkl_sys::PASTEBOARD_TYPE_FILE_URL);
    paste();
    ASSERT_EQ(writer.calls.size(), 1u);
  }
}

TEST_F(FilePaste, PercentEncodedPathsAreDecoded) {
  const std::string url = url_of("a b.png", 12);
  const std::string encoded = bkl_core::utf8::replace_all(url, " ", "%20");
  pb().set_string(encoded, bkl_sys::PASTEBOARD_TYPE_FILE_URL);
  paste();
  ASSERT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(file_url_path("file:///x/%E4%B8%AD%zz%4"), "/x/中%zz%4");
  EXPECT_EQ(file_url_path("https://host/a.png"), std::nullopt);
}

TEST_F(FilePaste, FilesThatAreNoImageOrCannotBeReadFallBack) {
  for (const std::string& url : {url_of("doc.pdf", 10), std::string("file:///nowhere/x.png")}) {
    pb().clear_contents();
    pb().set_string(url, bkl_sys::PASTEBOARD_TYPE_FILE_URL);
    pb().set_data(GIF_SIG + "data", bkl_sys::PASTEBOARD_TYPE_GIF);
    paste();
    ASSERT_FALSE(writer.calls.empty()) << url;
    EXPECT_EQ(writer.calls.back().ext, "gif") << url;
  }
}

TEST_F(FilePaste, FileSizeLimitIsExactAndAnOversizedFileIsReported) {
  pb().set_string(url_of("big.png", IMAGE_LIMIT), bkl_sys::PASTEBOARD_TYPE_FILE_URL);
  paste();
  ASSERT_EQ(writer.calls.size(), 1u);
  EXPECT_EQ(writer.calls[0].bytes, IMAGE_LIMIT);

  pb().set_string(url_of("bigger.png", IMAGE_LIMIT + 1), bkl_sys::PASTEBOARD_TYPE_FILE_URL);
  pb().set_data(PNG_SIG, bkl_sys::PASTEBOARD_TYPE_PNG);
  CaptureStderr();
  paste();
  const std::string err = GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("bkl-ntv: paste image rejected (>50MB file URL), paste cancelled\n"));
  EXPECT_THAT(err, HasSubstr("[ntv] paste image REJECTED >50MB (file URL), paste cancelled\n"));
  EXPECT_EQ(writer.calls.size(), 1u);  // the data beside it is not pasted either
  EXPECT_EQ(failures(rig.events()), std::vector<std::string>{"dst:oversize"});
}

TEST(AssetImageRefs, OnlyImageLinesIntoTheAssetsFolder) {
  EXPECT_EQ(asset_image_refs("![a](assets/a.png)\ntext ![b](assets/b.png)\n\t![c](assets/c.png) \n![d](d.png)\r\n"),
            (std::vector<std::string>{"assets/a.png", "assets/c.png"}));
}

TEST(CopyCut, CopyWritesMarkdownAndItsSourceAndPastesIntoAnotherNote) {
  Rig rig;
  Placed src(rig, "from", "# Title\nbody ![x](assets/x.png)");
  src.edit();
  src.select(0, 5);
  copy_cut_arm(src.h.cell(), false);
  EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), "# Title");
  EXPECT_EQ(rig.pasteboard.string_for_type(TYPE_MD), "# Title");
  EXPECT_EQ(rig.pasteboard.string_for_type(TYPE_MD_SRC), "from");
  EXPECT_TRUE(rig.pasteboard.rich_text());  // the text view's own copy stays beside ours

  Placed dst(rig, "to", "");
  dst.edit();
  paste_arm(dst.h.cell(), PasteHooks{});
  EXPECT_EQ(dst.md(), "# Title");
}

TEST(CopyCut, CutThenUndoRestoresTheTextAndTheMarkdownStays) {
  Rig rig;
  Placed p(rig, "cut1", "keep this");
  p.edit();
  p.select(4, 5);
  copy_cut_arm(p.h.cell(), true);
  EXPECT_EQ(text_of(p.h), "keep");
  EXPECT_EQ(rig.pasteboard.string_for_type(TYPE_MD), " this");
  p.h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "test"); });
  EXPECT_EQ(text_of(p.h), "keep this");
  EXPECT_EQ(rig.pasteboard.string_for_type(TYPE_MD), " this");
}

TEST(CopyCut, ACaretCopiesAndCutsNothing) {
  Rig rig;
  Placed p(rig, "cut2", "keep this");
  p.edit();
  rig.pasteboard.set_string("before", bkl_sys::PASTEBOARD_TYPE_STRING);
  p.select(3, 0);
  copy_cut_arm(p.h.cell(), true);
  EXPECT_EQ(text_of(p.h), "keep this");
  EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), "before");
}

// A cut pasted back at once where it was gives the note back, line breaks at either end of the
// selection included; a selection of only a line break and the next item's marker copies a line
// break. Selections as the keys leave them: whole markers, the line break before or after.
TEST(CopyCut, ACutPastedBackWhereItWasGivesTheNoteBack) {
  struct Case {
    std::string note;
    size_t from, len;
    std::string clip;
  };
  const std::vector<Case> cases = {
      // End of an item's text, Shift+Right onto the next item: its marker comes whole.
      {"- apples\n- pears", 2, 9, "apples\n"},
      // Only the line break and the next item's marker (Home, Shift+Left).
      {"- apples\n- pears", 8, 3, "\n"},
      {"1. one\n2. two", 6, 4, "\n"},
      {"- [ ] milk\n- [ ] eggs", 5, 2, "\n"},
      // The line break and the whole next item, and the line break before a body line.
      {"- apples\n- pears", 8, 8, "\n- pears"},
      {"first\nsecond", 5, 7, "\nsecond"},
      {"first\nsecond", 0, 6, "first\n"},
      {"first\nsecond\nthird", 3, 6, "st\nsec"},
      {"# Head\nbody", 4, 3, "\nbo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("'{}' {}+{}", c.note, c.from, c.len));
    Rig rig;
    Placed p(rig, "cb", c.note);
    p.edit();
    const std::string text = text_of(p.h);
    p.select(c.from, c.len);
    copy_cut_arm(p.h.cell(), true);
    p.h.pump();
    EXPECT_EQ(rig.pasteboard.string_for_type(TYPE_MD), c.clip);
    EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), c.clip);
    paste_arm(p.h.cell(), PasteHooks{});
    p.h.pump();
    EXPECT_EQ(p.md(), c.note);
    EXPECT_EQ(text_of(p.h), text);
  }
}

// Command-V and Command-Shift-V both reach the paste through the key monitor.
TEST(CopyCut, CommandShiftVPastesLikeCommandV) {
  Rig rig;
  Placed p(rig, "kv", "a");
  p.edit();
  p.select(1, 0);
  rig.pasteboard.set_string("b", bkl_sys::PASTEBOARD_TYPE_STRING);
  EXPECT_TRUE(p.key_swallowed(bkl_sys::keycode::V, bkl_sys::MOD_COMMAND | bkl_sys::MOD_SHIFT));
  EXPECT_TRUE(p.key_swallowed(bkl_sys::keycode::V, bkl_sys::MOD_COMMAND));
  EXPECT_EQ(text_of(p.h), "abb");
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::monitors::test
