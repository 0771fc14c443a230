/*
 * Writes an asset path as its printed string and reads it back through try_parse, reporting a
 * parse error as a custom error with its message.
 */
#include "kelvra_asset/path_form.hpp"

namespace platform::serial {

namespace {

class AssetPathVisitor final : public ValueVisitor<kelvra_asset::AssetPath> {
 public:
  [[nodiscard]] std::string expecting() const override { return "string AssetPath"; }
  // A character arrives here too, as its UTF-8 text.
  Status visit_str(std::string_view text) override {
    auto parsed = kelvra_asset::AssetPath::try_parse(text);
    if (!parsed) return fail(Error::custom(std::string(kelvra_asset::to_string(parsed.error()))));
    // The parsed path borrows from `text`, which belongs to the caller, so it is made owned before
    // it leaves the visitor.
    return done(std::move(*parsed).into_owned());
  }
};

}  // namespace

Status Form<kelvra_asset::AssetPath>::write(const kelvra_asset::AssetPath& value, Writer& writer) {
  return writer.write_str(value.to_string());
}

Result<kelvra_asset::AssetPath> Form<kelvra_asset::AssetPath>::read(Reader& reader) {
  AssetPathVisitor visitor;
  return read_with<kelvra_asset::AssetPath>(visitor, [&](Visitor& v) { return reader.read_string(v); });
}

}  // namespace platform::serial
