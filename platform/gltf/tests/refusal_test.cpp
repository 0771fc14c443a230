/*
 * Checks which glTF documents the parser refuses and what it says when it does. In the table
 * tests, with() swaps one piece of BASE for another and expect_refused() parses the result and
 * compares the exact message and the error kind. A refusal can be blamed on the swapped piece only
 * while BASE itself parses, which BaseDocumentIsValid confirms. Changing BASE touches the tables
 * as well, because their pieces must still occur exactly once and many messages quote its array
 * sizes. The later tests cover inputs that are accepted, JSON-level failures and a document built
 * in code.
 */
#include "platform/gltf/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace refusal_test {

namespace gltf = platform::gltf;

// A small valid document with one object of every kind that is referred to, so that each case
// below breaks exactly one thing by replacing one piece of its text.
constexpr std::string_view BASE =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
    R"("nodes":[{"children":[1,2],"mesh":0},{"skin":0,"mesh":0},{"camera":0},)"
    R"({"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0,)"
    R"("targets":[{"NORMAL":0}]}]}],)"
    R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}},"normalTexture":{"index":0}}],)"
    R"("textures":[{"sampler":0,"source":0}],"samplers":[{}],)"
    R"("images":[{"bufferView":2,"mimeType":"image/png"}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},)"
    R"({"componentType":5126,"count":1,"type":"MAT4"}],)"
    R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},)"
    R"({"buffer":0,"byteOffset":44,"byteLength":4}],"buffers":[{"byteLength":48}],)"
    R"("skins":[{"joints":[2],"inverseBindMatrices":2,"skeleton":0}],)"
    R"("cameras":[{"type":"perspective","perspective":{"yfov":0.8,"znear":0.1}}],)"
    R"("animations":[{"channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}}],)"
    R"("samplers":[{"input":2,"output":2}]}],)"
    R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]}}})";

// The views point at string literals, so a Case owns nothing. `message` is the whole expected text
// and not a part of it; the test of accepted documents leaves `kind` and `message` empty and does
// not read them.
struct Case {
  std::string_view from;  // a piece of BASE, found exactly once
  std::string_view to;
  gltf::ErrorKind kind;
  std::string_view message;
};

// Uses EXPECT and not ASSERT because the function returns a value, and a fatal GoogleTest
// assertion can be used only in a function returning void. The caller therefore gets a text even
// when a piece was not found.
std::string with(const Case& c) {
  std::string text(BASE);
  const std::size_t at = text.find(c.from);
  EXPECT_NE(at, std::string::npos) << c.from;
  // A second match would mean that the replacement might hit a different object from the one
  // intended. If the first search found nothing, at + 1 wraps round to 0 and this search also
  // finds nothing, so one mistake is not reported twice.
  EXPECT_EQ(text.find(c.from, at + 1), std::string::npos) << c.from << " is not unique";
  // Guarded because std::string::replace throws when the position is past the end, which would end
  // the whole test and not just this case.
  if (at != std::string::npos) text.replace(at, c.from.size(), c.to);
  return text;
}

// A fatal assertion leaves only this helper, so the loops that call it go on to the next case. The
// trace names the swapped piece, since a failure is otherwise reported at the same few lines for
// each case.
void expect_refused(const Case& c) {
  SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.to));
  auto parsed = gltf::parse_json(with(c));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, c.message);
  EXPECT_EQ(parsed.error().kind, c.kind);
}

using gltf::ErrorKind;

// If this test fails, look here before the tables: their cases would then be refused for reasons
// that have nothing to do with the piece they replace.
TEST(GltfParser, BaseDocumentIsValid) {
  auto parsed = gltf::parse_json(BASE);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->nodes.size(), 4U);
  EXPECT_EQ(parsed->lights.size(), 1U);
}

TEST(GltfParser, RefusesReferencesOutOfRange) {
  // Several cases use the first invalid index, the one equal to the count, such as joint 4 with 4
  // nodes, to catch a comparison that is off by one. Pieces are as long as uniqueness needs:
  // "mesh":0 occurs in two nodes, so the case for node 1 includes its skin. The last index,
  // 4294967296, is 2 to the power 32 and is refused as a Schema error for its size, not as a
  // Reference error against the number of cameras.
  const Case cases[] = {
      {"\"children\":[1,2]", "\"children\":[1,9]", ErrorKind::Reference,
       "node 0: child 9 out of range (4 nodes)"},
      {"\"joints\":[2]", "\"joints\":[2,4]", ErrorKind::Reference, "skin 0: joint 4 out of range (4 nodes)"},
      {"\"skeleton\":0", "\"skeleton\":8", ErrorKind::Reference,
       "skin 0: skeleton node 8 out of range (4 nodes)"},
      {"{\"skin\":0,", "{\"skin\":1,", ErrorKind::Reference, "node 1: skin 1 out of range (1 skin)"},
      {"\"skin\":0,\"mesh\":0", "\"skin\":0,\"mesh\":3", ErrorKind::Reference,
       "node 1: mesh 3 out of range (1 mesh)"},
      {"\"material\":0", "\"material\":2", ErrorKind::Reference,
       "mesh 0 primitive 0: material 2 out of range (1 material)"},
      {"{\"camera\":0}", "{\"camera\":1}", ErrorKind::Reference, "node 2: camera 1 out of range (1 camera)"},
      {"{\"light\":0}", "{\"light\":5}", ErrorKind::Reference, "node 3: light 5 out of range (1 light)"},
      {"\"POSITION\":0", "\"POSITION\":3", ErrorKind::Reference,
       "mesh 0 primitive 0: attribute POSITION accessor 3 out of range (3 accessors)"},
      {"\"indices\":1", "\"indices\":30", ErrorKind::Reference,
       "mesh 0 primitive 0: indices accessor 30 out of range (3 accessors)"},
      {"{\"NORMAL\":0}", "{\"NORMAL\":4}", ErrorKind::Reference,
       "mesh 0 primitive 0 target 0: attribute NORMAL accessor 4 out of range (3 accessors)"},
      {"\"inverseBindMatrices\":2", "\"inverseBindMatrices\":3", ErrorKind::Reference,
       "skin 0: inverseBindMatrices accessor 3 out of range (3 accessors)"},
      {"\"input\":2", "\"input\":9", ErrorKind::Reference,
       "animation 0 sampler 0: input accessor 9 out of range (3 accessors)"},
      {"\"output\":2", "\"output\":3", ErrorKind::Reference,
       "animation 0 sampler 0: output accessor 3 out of range (3 accessors)"},
      {"{\"sampler\":0,\"target\"", "{\"sampler\":1,\"target\"", ErrorKind::Reference,
       "animation 0 channel 0: sampler 1 out of range (1 sampler)"},
      {"\"node\":1", "\"node\":4", ErrorKind::Reference,
       "animation 0 channel 0: target node 4 out of range (4 nodes)"},
      {"{\"bufferView\":0,", "{\"bufferView\":3,", ErrorKind::Reference,
       "accessor 0: buffer view 3 out of range (3 buffer views)"},
      {"{\"bufferView\":2,", "{\"bufferView\":7,", ErrorKind::Reference,
       "image 0: buffer view 7 out of range (3 buffer views)"},
      {"{\"buffer\":0,\"byteLength\":36}", "{\"buffer\":1,\"byteLength\":36}", ErrorKind::Reference,
       "bufferView 0: buffer 1 out of range (1 buffer)"},
      {"\"sampler\":0,\"source\"", "\"sampler\":1,\"source\"", ErrorKind::Reference,
       "texture 0: sampler 1 out of range (1 sampler)"},
      {"\"source\":0", "\"source\":1", ErrorKind::Reference, "texture 0: image 1 out of range (1 image)"},
      {"\"baseColorTexture\":{\"index\":0}", "\"baseColorTexture\":{\"index\":2}", ErrorKind::Reference,
       "material 0 pbrMetallicRoughness baseColorTexture: texture 2 out of range (1 texture)"},
      {"\"normalTexture\":{\"index\":0}", "\"normalTexture\":{\"index\":1}", ErrorKind::Reference,
       "material 0 normalTexture: texture 1 out of range (1 texture)"},
      {"\"scenes\":[{\"nodes\":[0]}]", "\"scenes\":[{\"nodes\":[0]},{\"nodes\":[6]}]", ErrorKind::Reference,
       "scene 1: node 6 out of range (4 nodes)"},
      // An index too large for any array.
      {"{\"camera\":0}", "{\"camera\":4294967296}", ErrorKind::Schema,
       "node 2: camera 4294967296 is too large"},
  };
  for (const Case& c : cases) expect_refused(c);
}

TEST(GltfParser, RefusesANodeThatIsAChildTwice) {
  // Nodes are claimed in order, so the error names the later claim. Node 0 already lists 1 and 2;
  // when node 2 also lists 1, the message is about node 2 and gives node 0 as the earlier parent.
  // A repeat within one list has its own wording.
  const Case cases[] = {
      {"\"children\":[1,2]", "\"children\":[1,2,1]", ErrorKind::Reference, "node 0: child 1 listed twice"},
      {"{\"camera\":0}", "{\"camera\":0,\"children\":[1]}", ErrorKind::Reference,
       "node 2: child 1 already a child of node 0"},
      {"{\"skin\":0,", "{\"children\":[2],\"skin\":0,", ErrorKind::Reference,
       "node 1: child 2 already a child of node 0"},
  };
  for (const Case& c : cases) expect_refused(c);
}

TEST(GltfParser, RefusesMissingRequiredMembers) {
  // A piece that deletes a member also takes one neighbouring comma, so that the text stays valid
  // JSON and the refusal comes from the missing member. Misspelling a name, as in "primitivez",
  // works too, because an unknown member is passed over and the required one is then absent. Some
  // requirements depend on other members: an image with a bufferView needs a mimeType, and a
  // camera needs the object that its type names.
  const Case cases[] = {
      {"\"asset\":{\"version\":\"2.0\"},", "", ErrorKind::Schema, "document: missing required member asset"},
      {"{\"version\":\"2.0\"}", "{\"generator\":\"x\"}", ErrorKind::Schema,
       "asset: missing required member version"},
      {"{\"primitives\":[{\"attributes\"", "{\"primitivez\":[{\"attributes\"", ErrorKind::Schema,
       "mesh 0: missing required member primitives"},
      {"\"attributes\":{\"POSITION\":0},", "", ErrorKind::Schema,
       "mesh 0 primitive 0: missing required member attributes"},
      {"\"componentType\":5126,\"count\":3,", "\"count\":3,", ErrorKind::Schema,
       "accessor 0: missing required member componentType"},
      {"\"componentType\":5123,\"count\":3,", "\"componentType\":5123,", ErrorKind::Schema,
       "accessor 1: missing required member count"},
      {",\"type\":\"MAT4\"", "", ErrorKind::Schema, "accessor 2: missing required member type"},
      {"{\"buffer\":0,\"byteLength\":36}", "{\"byteLength\":36}", ErrorKind::Schema,
       "bufferView 0: missing required member buffer"},
      {"{\"buffer\":0,\"byteLength\":36}", "{\"buffer\":0}", ErrorKind::Schema,
       "bufferView 0: missing required member byteLength"},
      {"[{\"byteLength\":48}]", "[{}]", ErrorKind::Schema, "buffer 0: missing required member byteLength"},
      {"\"joints\":[2],", "", ErrorKind::Schema, "skin 0: missing required member joints"},
      {"\"baseColorTexture\":{\"index\":0}", "\"baseColorTexture\":{\"texCoord\":1}", ErrorKind::Schema,
       "material 0 pbrMetallicRoughness baseColorTexture: missing required member index"},
      {"{\"bufferView\":2,\"mimeType\":\"image/png\"}", "{}", ErrorKind::Schema,
       "image 0: missing required member uri or bufferView"},
      {"{\"bufferView\":2,\"mimeType\":\"image/png\"}", "{\"bufferView\":2}", ErrorKind::Schema,
       "image 0: missing required member mimeType (with bufferView)"},
      {"{\"bufferView\":2,\"mimeType\":\"image/png\"}",
       "{\"bufferView\":2,\"mimeType\":\"image/png\",\"uri\":\"a.png\"}", ErrorKind::Schema,
       "image 0: has both uri and bufferView"},
      {"\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}],", "", ErrorKind::Schema,
       "animation 0: missing required member channels"},
      {",\"samplers\":[{\"input\":2,\"output\":2}]", "", ErrorKind::Schema,
       "animation 0: missing required member samplers"},
      {"{\"sampler\":0,\"target\"", "{\"target\"", ErrorKind::Schema,
       "animation 0 channel 0: missing required member sampler"},
      {",\"target\":{\"node\":1,\"path\":\"rotation\"}", "", ErrorKind::Schema,
       "animation 0 channel 0: missing required member target"},
      {"\"node\":1,\"path\":\"rotation\"", "\"node\":1", ErrorKind::Schema,
       "animation 0 channel 0 target: missing required member path"},
      {"{\"input\":2,", "{", ErrorKind::Schema, "animation 0 sampler 0: missing required member input"},
      {",\"output\":2", "", ErrorKind::Schema, "animation 0 sampler 0: missing required member output"},
      {"{\"type\":\"perspective\",", "{", ErrorKind::Schema, "camera 0: missing required member type"},
      {",\"perspective\":{\"yfov\":0.8,\"znear\":0.1}", "", ErrorKind::Schema,
       "camera 0: missing required member perspective"},
      {"\"type\":\"perspective\"", "\"type\":\"orthographic\"", ErrorKind::Schema,
       "camera 0: missing required member orthographic"},
      {"{\"yfov\":0.8,", "{", ErrorKind::Schema, "camera 0 perspective: missing required member yfov"},
      {"[{\"type\":\"point\"}]", "[{\"color\":[1,1,1]}]", ErrorKind::Schema,
       "light 0: missing required member type"},
      {"{\"light\":0}", "{}", ErrorKind::Schema, "node 3 KHR_lights_punctual: missing required member light"},
  };
  for (const Case& c : cases) expect_refused(c);
}

TEST(GltfParser, RefusesMembersOfTheWrongKind) {
  // An index must be written as a whole number, so 1.0 is refused although its value is whole.
  // Fixed-size arrays must have exactly their length, and both a short and a long one are tried.
  // Names are case-sensitive, which is why "opaque" fails. The place named in the message depends
  // on the level of the mistake: a wrong element gives "sampler 0", a wrong list gives "document".
  const Case cases[] = {
      {"\"skin\":0,\"mesh\":0", "\"skin\":0,\"mesh\":-1", ErrorKind::Schema,
       "node 1: mesh must be a whole number from 0"},
      {"\"skin\":0,\"mesh\":0", "\"skin\":0,\"mesh\":1.0", ErrorKind::Schema,
       "node 1: mesh must be a whole number from 0"},
      {"{\"camera\":0}", "{\"camera\":0,\"translation\":[1,2]}", ErrorKind::Schema,
       "node 2: translation must be an array of 3 numbers"},
      {"{\"camera\":0}", "{\"camera\":0,\"rotation\":[0,0,0,1,0]}", ErrorKind::Schema,
       "node 2: rotation must be an array of 4 numbers"},
      {"{\"camera\":0}", "{\"camera\":0,\"name\":7}", ErrorKind::Schema, "node 2: name must be a string"},
      {"{\"camera\":0}", "{\"camera\":0,\"scale\":[1,\"2\",3]}", ErrorKind::Schema,
       "node 2: scale must be an array of 3 numbers"},
      {"{\"camera\":0}", "{\"camera\":0,\"weights\":[0.5,null]}", ErrorKind::Schema,
       "node 2: weights must be an array of numbers"},
      {"\"children\":[1,2]", "\"children\":[1,\"2\"]", ErrorKind::Schema,
       "node 0: children must be an array of indices"},
      {"\"samplers\":[{}]", "\"samplers\":[3]", ErrorKind::Schema, "sampler 0: must be an object"},
      {"\"samplers\":[{}]", "\"samplers\":{}", ErrorKind::Schema,
       "document: samplers must be an array of objects"},
      {"\"type\":\"VEC3\"", "\"type\":\"VEC5\"", ErrorKind::Schema,
       "accessor 0: type \"VEC5\" is not an accessor type"},
      {"\"componentType\":5126,\"count\":3", "\"componentType\":5124,\"count\":3", ErrorKind::Schema,
       "accessor 0: componentType 5124 is not a component type"},
      {"\"material\":0", "\"material\":0,\"mode\":7", ErrorKind::Schema,
       "mesh 0 primitive 0: mode 7 is not a primitive mode"},
      {"\"normalTexture\":{\"index\":0}", "\"alphaMode\":\"opaque\"", ErrorKind::Schema,
       "material 0: alphaMode \"opaque\" is not OPAQUE, MASK or BLEND"},
      {"{\"type\":\"point\"}", "{\"type\":\"area\"}", ErrorKind::Schema,
       "light 0: type \"area\" is not directional, point or spot"},
      {"\"asset\":{\"version\":\"2.0\"}", "\"asset\":[]", ErrorKind::Schema,
       "document: asset must be an object"},
  };
  for (const Case& c : cases) expect_refused(c);
}

// What glTF allows or leaves to the import is not the parser's to refuse.
TEST(GltfParser, LeavesCyclesTheDefaultSceneAndByteRangesToTheImport) {
  // The two cycles pass the check for repeated children because no node is listed twice. With 0 ->
  // 2 -> 0, node 2 has the single parent 0 and node 0 the single parent 2. Code that walks the
  // children of a parsed document must therefore find cycles itself. In the same way, scene 12 is
  // accepted although there is one scene, and so is a view at offset 4000 in a buffer of 48 bytes.
  const Case cases[] = {
      {"\"children\":[1,2]", "\"children\":[0,1,2]", {}, {}},         // a node its own child
      {"{\"camera\":0}", "{\"camera\":0,\"children\":[0]}", {}, {}},  // 0 -> 2 -> 0
      {"\"scene\":0", "\"scene\":12", {}, {}},
      {"{\"buffer\":0,\"byteLength\":36}", "{\"buffer\":0,\"byteOffset\":4000,\"byteLength\":36}", {}, {}},
      {"\"path\":\"rotation\"", "\"path\":\"pointer\"", {}, {}},
      {"{\"version\":\"2.0\"}", "{\"version\":\"2.0\",\"future\":{\"x\":[[]]}}", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    auto parsed = gltf::parse_json(with(c));
    // Only success matters here, so the empty kind and message of these cases are not compared.
    EXPECT_TRUE(parsed) << parsed.error().message;
  }
}

TEST(GltfParser, DeepNestingStopsAtTheJsonReadersLimit) {
  std::string deep(BASE);
  // The last character of BASE is the brace that closes the document, so inserting just before it
  // makes the extras the final top-level member. The extras are 200 arrays inside one another.
  deep.insert(deep.size() - 1, ",\"extras\":" + std::string(200, '[') + std::string(200, ']'));
  auto parsed = gltf::parse_json(deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, ErrorKind::Json);
  // The reader's own error is optional, so its presence is asserted before it is used below.
  ASSERT_TRUE(parsed.error().json.has_value());
  EXPECT_EQ(parsed.error().json->code, platform::json::ErrorCode::RecursionLimitExceeded);
  EXPECT_EQ(parsed.error().message, platform::json::to_string(*parsed.error().json));
  EXPECT_TRUE(parsed.error().message.starts_with(
      platform::json::message_of(platform::json::ErrorCode::RecursionLimitExceeded)));

  // Within the limit the same extras are kept.
  std::string fits(BASE);
  // Together the two texts place the limit between 100 and 200 nested arrays without fixing its
  // exact value. A limit moved outside that span would fail one half of this test.
  fits.insert(fits.size() - 1, ",\"extras\":" + std::string(100, '[') + std::string(100, ']'));
  auto kept = gltf::parse_json(fits);
  ASSERT_TRUE(kept) << kept.error().message;
  // 100 opening and 100 closing brackets, kept as raw text, make 200 characters.
  EXPECT_EQ(kept->extras->size(), 200U);
}

TEST(GltfParser, EveryTruncationOfADocumentFailsCleanly) {
  const std::string text(BASE);
  // Starts with the empty text and stops one character short of the whole. The closing brace of
  // the document is its last character, so no shorter piece can be a complete document.
  for (std::size_t size = 0; size < text.size(); ++size) {
    auto parsed = gltf::parse_json(std::string_view(text).substr(0, size));
    // Mostly the reader's end-of-input error; a number cut short can first fail as a value.
    ASSERT_FALSE(parsed) << size;
    // The kind and the wording are left open, because they depend on where the cut falls; what is
    // required is a failure with some message.
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

TEST(GltfParser, TextThatIsNotJsonFailsWithTheReadersError) {
  // In order: nothing at all, an object left open, text after the end of the document, a trailing
  // comma, a value that is not an object, and a byte that cannot occur in UTF-8.
  for (const std::string_view text :
       {"", "{", "{\"asset\":{\"version\":\"2.0\"}} x", "{\"asset\":{\"version\":\"2.0\"},}", "[]",
        "{\"asset\":{\"version\":\"\xff\"}}"}) {
    SCOPED_TRACE(text);
    auto parsed = gltf::parse_json(text);
    ASSERT_FALSE(parsed);
    // An empty array is valid JSON, so the reader has nothing to object to and the refusal comes
    // from the parser, which needs an object at the top level.
    if (text == "[]") {
      EXPECT_EQ(parsed.error().message, "document: must be an object");
    } else {
      EXPECT_EQ(parsed.error().kind, ErrorKind::Json);
    }
  }
}

// A member name written with escapes is decoded into the reader's own buffer, which the strings
// read after it reuse; the error still names the member.
TEST(GltfParser, EscapedMemberNamesStayNamedInErrors) {
  // Each round adds six characters of escape that decode to one, so the string takes 600
  // characters in the file and 100 once decoded. The backslash is doubled to leave the escape for
  // the JSON reader to decode.
  std::string escaped;
  for (int i = 0; i < 100; ++i) escaped += "\\u0078";
  const std::string text =
      R"({"asset":{"version":"2.0"},"extensions\u0052equired":[")" + escaped + R"(",5]})";
  // The member name contains an escape for the letter R, and the first list element is the long
  // escaped string. The error arises only at the second element, the number 5, after that string
  // has been decoded. A name kept as a view into the reader's buffer would by then have been
  // overwritten, and the message would not read as expected.
  auto parsed = gltf::parse_json(text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "document: extensionsRequired must be an array of strings");
}

// The graph checks take a document however it was made; a diamond, which no file can give,
// is refused as two parents.
TEST(GltfParser, ValidateChecksADocumentBuiltInCode) {
  // Node 0 has children 1 and 2, and both of those list node 3. Node 1 comes first and claims it,
  // so the error is reported for node 2.
  gltf::Document doc;
  doc.asset.version = "2.0";
  doc.nodes.resize(4);
  doc.nodes[0].children = {1, 2};
  doc.nodes[1].children = {3};
  doc.nodes[2].children = {3};
  auto checked = gltf::validate(doc);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "node 2: child 3 already a child of node 1");
  // Removing the second claim leaves a plain tree. The same document then passes, so the earlier
  // refusal leaves nothing behind that affects a later call.
  doc.nodes[2].children.clear();
  EXPECT_TRUE(gltf::validate(doc));
}

}  // namespace refusal_test
