// Writes the font_fuzz target's starting corpus into the folder given as the only argument: small
// faces made in code, under a KB each, one per character map format, one with hinting programs,
// one with CFF outlines, CFF outlines calling trees of subroutines (9 calls a level, 6, 8 and 10
// levels, and a narrow tree that is drawn) and one inside a collection, so that the fuzzer's mutations reach
// every glyph and map reader of the rasteriser from the start, and no font file is committed.
#include "platform/gui/testing/face_builder.hpp"

#include "../seed_files.hpp"
#include "platform/base/program.hpp"

#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  return platform::base::run_program("font_seeds", [&] {
    using namespace platform::gui::testing;
    std::vector<seed_files::Seed> seeds;
    seeds.push_back({"bytes.ttf", build_face(small_face(MapFormat::Bytes)).bytes});
    seeds.push_back({"segments.ttf", build_face(small_face(MapFormat::Segments)).bytes});
    seeds.push_back({"trimmed.ttf", build_face(small_face(MapFormat::Trimmed)).bytes});
    seeds.push_back({"groups.ttf", build_face(small_face(MapFormat::Groups)).bytes});
    seeds.push_back({"cff.otf", build_face(small_face(MapFormat::Segments, true)).bytes});
    for (const auto& [width, depth] : {std::pair{9, 6}, std::pair{9, 8}, std::pair{9, 10}, std::pair{2, 4}}) {
      FaceDesign tree = small_face(MapFormat::Segments, true);
      tree.subroutine_tree = {{width, depth}};
      seeds.push_back({"subroutines-" + std::to_string(width) + "x" + std::to_string(depth) + ".otf",
                       build_face(tree).bytes});
    }
    FaceDesign hinted = small_face();
    hinted.hinted = true;
    seeds.push_back({"hinted.ttf", build_face(hinted).bytes});
    FaceDesign collection = small_face();
    collection.collection = {{0x00020000, 1}};
    seeds.push_back({"collection.ttc", build_face(collection).bytes});
    return seed_files::write_all(argc, argv, seeds);
  });
}
