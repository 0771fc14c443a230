/*
 * Drives the WGSL parser through parse_translation_unit and checks the tree or the error it
 * returns. For input that should parse, Printer turns parts of the tree back into text with the
 * grouping spelled out, and the tests compare that text with an expected string. Spans are checked
 * by cutting the source at their offsets with text_at and comparing the piece. For input that
 * should fail, the tests look at the error's message, labels and notes. The last tests feed very
 * deep nesting, very long literals and truncated programs, where the result must still be an
 * ordinary tree or error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/overloaded.hpp"
#include "platform/shader/wgsl/parser.hpp"

// GCC 12 at -O3 reads `"text" + <temporary string>`, the form of most of this file's strings, as an
// overlapping copy (-Wrestrict); the file is exempt up to its end.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace wgsl_parser_test {

using namespace platform::shader;
namespace ast = wgsl::ast;

using platform::base::Overloaded;

// ---- the tree written back as compact text, so a test states a shape in one string

class Printer {
 public:
  // The printer keeps only a reference, so the unit must outlive it. Expression ids are looked up
  // in this unit, so a printer must be given ids that come from the same unit.
  explicit Printer(const ast::TranslationUnit& unit) : unit_(unit) {}

  // Parentheses are written around unary and binary nodes only, so they show how the parser
  // grouped the operands and not what the source contained. For "a + b * c - d" the root is the
  // subtraction, its left side is the addition and the product sits inside that, giving "((a + (b
  // * c)) - d)". Postfix forms stay bare, so "-a.b[0]" prints as "(-a.b[0])", with the minus
  // applied last.
  std::string expr(ast::ExprId id) const {
    const ast::Expression& e = unit_.expression(id);
    // There is no catch-all handler here, so a new kind of expression stops this from compiling
    // until it gets a printed form.
    return std::visit(
        Overloaded{
            [&](const ast::expr::Literal& l) { return literal(l.value); },
            [&](const ast::expr::Ident& i) { return templated(i.ident); },
            [&](const ast::expr::Call& c) { return templated(c.callee) + "(" + list(c.args) + ")"; },
            [&](const ast::expr::Unary& u) {
              // The first piece has to be a std::string, because "(" and the operator are both
              // character pointers and cannot be added to each other.
              return std::string("(") + UNARY[int(u.op)] + expr(u.operand) + ")";
            },
            [&](const ast::expr::Binary& b) {
              return "(" + expr(b.left) + " " + BINARY[int(b.op)] + " " + expr(b.right) + ")";
            },
            [&](const ast::expr::Index& i) { return expr(i.base) + "[" + expr(i.index) + "]"; },
            [&](const ast::expr::Member& m) { return expr(m.base) + "." + std::string(m.member.name); },
        },
        e.kind);
  }

  // Serves plain identifiers, callees and types alike. An empty argument list prints no angle
  // brackets, so "f32" stays "f32" while "array<u32, 4>" gets its list back through list().
  std::string templated(const ast::TemplatedIdent& t) const {
    std::string out(t.ident.name);
    if (!t.template_args.empty()) out += "<" + list(t.template_args) + ">";
    return out;
  }

  // Separators go between items only, so a trailing comma in the source leaves no trace: "f(a,
  // b,)" and "f(a, b)" print the same.
  std::string list(const std::vector<ast::ExprId>& ids) const {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + expr(ids[i]);
    return out;
  }

  // Each attribute is followed by a space, so callers can put the result straight in front of a
  // keyword or brace, and an empty list adds nothing. Expected strings that come from this method
  // alone therefore end in a space, as in "@id(7) ". The parameter has a trailing underscore
  // because a plain "list" would hide the method called below.
  std::string attrs(const std::vector<ast::Attribute>& list_) const {
    std::string out;
    for (const ast::Attribute& a : list_) {
      out += "@" + std::string(a.name.name);
      if (!a.args.empty()) out += "(" + list(a.args) + ")";
      out += " ";
    }
    return out;
  }

  // Attributes of the block itself come before its brace. That is how "loop @diagnostic(off, a) {
  // }" shows its attribute after the keyword, while an attribute on the statement shows before it.
  std::string block(const ast::Block& b) const {
    std::string out = attrs(b.attributes) + "{";
    for (std::size_t i = 0; i < b.statements.size(); ++i) out += (i ? " " : "") + stmt(b.statements[i]);
    return out + "}";
  }

  // Calls block() for nested bodies, and block() calls back here for each statement, so a whole
  // function body prints from one call. Simple statements carry their own ";" and the ones ending
  // in a block do not.
  std::string stmt(const ast::Statement& s) const {
    namespace st = ast::stmt;
    // std::visit needs the same return type from every handler, which is why the fixed texts below
    // are wrapped in std::string.
    return std::visit(
        Overloaded{
            [&](const st::Declaration& d) {
              // Kinds other than Var and Let print as "const", so a further declaration kind would
              // need its own branch here.
              std::string out = d.kind == ast::DeclKind::Var   ? "var"
                                : d.kind == ast::DeclKind::Let ? "let"
                                                               : "const";
              if (!d.template_args.empty()) out += "<" + list(d.template_args) + ">";
              out += " " + std::string(d.name.name);
              if (d.type) out += ": " + templated(*d.type);
              if (d.init) out += " = " + expr(*d.init);
              return out + ";";
            },
            [&](const st::Assign& a) {
              // An empty op means plain "=". A compound assignment stores the binary operator, so
              // "x >>= 1u" finds ">>" in BINARY and gets "=" appended.
              std::string op = a.op ? std::string(BINARY[int(*a.op)]) + "=" : "=";
              // A missing left side stands for the "_" target, as in "_ = f();".
              return (a.lhs ? expr(*a.lhs) : "_") + " " + op + " " + expr(a.rhs) + ";";
            },
            [&](const st::Increment& i) { return expr(i.target) + "++;"; },
            [&](const st::Decrement& d) { return expr(d.target) + "--;"; },
            [&](const st::If& i) {
              std::string out = attrs(i.attributes) + "if " + expr(i.condition) + " " + block(i.accept);
              // The else branch is a block even for "else if": the parser puts the second "if"
              // inside a block of its own, so "if a { } else if b { }" prints as "if a {} else {if
              // b {}}".
              if (i.reject) out += " else " + block(*i.reject);
              return out;
            },
            [&](const st::Switch& sw) {
              std::string out = attrs(sw.attributes) + "switch " + expr(sw.selector) + " " +
                                attrs(sw.body_attributes) + "{";
              // Clauses follow each other without a space, so expected strings contain runs such
              // as "{}case 3".
              for (const st::SwitchClause& c : sw.clauses) {
                out += "case";
                // An empty selector means "default", which can stand among values as in "case
                // default, 4". A bare "default { }" clause holds that one empty selector and so
                // prints as "case default: {}".
                for (std::size_t i = 0; i < c.selectors.size(); ++i)
                  out += (i ? ", " : " ") + (c.selectors[i] ? expr(*c.selectors[i]) : "default");
                out += ": " + block(c.body);
              }
              return out + "}";
            },
            [&](const st::Loop& l) {
              std::string out = attrs(l.attributes) + "loop " + block(l.body);
              // The tree keeps "continuing" and its closing "break if" beside the loop body and
              // not as statements in it. "continuing { i++; break if i > 4; }" therefore prints as
              // " continuing {i++;} break if (i > 4)", with the condition outside the braces.
              if (l.continuing) out += " continuing " + block(*l.continuing);
              if (l.break_if) out += " break if " + expr(*l.break_if);
              return out;
            },
            [&](const st::For& f) {
              std::string out = attrs(f.attributes) + "for (";
              // The init and update statements print through stmt() and bring their own ";", and
              // the two " ; " separators are written in any case. "for (var i = 0; i < 4; i++)"
              // thus becomes "for (var i = 0; ; (i < 4) ; i++;)", and "for (;;)" becomes "for ( ;
              // ; )".
              for (const auto& s2 : f.init) out += stmt(s2);
              out += " ; " + (f.condition ? expr(*f.condition) : "") + " ; ";
              for (const auto& s2 : f.update) out += stmt(s2);
              return out + ") " + block(f.body);
            },
            [&](const st::While& w) {
              return attrs(w.attributes) + "while " + expr(w.condition) + " " + block(w.body);
            },
            [&](const st::Break&) { return std::string("break;"); },
            [&](const st::Continue&) { return std::string("continue;"); },
            [&](const st::Return& r) {
              return r.value ? "return " + expr(*r.value) + ";" : std::string("return;");
            },
            [&](const st::Discard&) { return std::string("discard;"); },
            [&](const st::Call& c) { return expr(c.call) + ";"; },
            [&](const st::ConstAssert& c) { return "const_assert " + expr(c.condition) + ";"; },
            [&](const st::Compound& c) { return block(c.block); },
        },
        s.kind);
  }

 private:
  // The suffix shows which literal type the parser chose: 1 is abstract, "1i" and "1u" are typed,
  // and an abstract float gets a final dot, so 1.0 prints as "1." and 1e2 as "100.". Streams keep
  // six significant digits by default, so nearby values can look alike here; LiteralValues
  // compares the stored values instead.
  static std::string literal(const ir::Literal& value) {
    std::ostringstream out;
    // The exact overloads win over the generic one at the end, which only takes literal types not
    // named above and prints "?" for them.
    std::visit(Overloaded{
                   [&](ir::Literal::AbstractInt v) { out << v.value; },
                   [&](ir::Literal::I32 v) { out << v.value << "i"; },
                   [&](ir::Literal::U32 v) { out << v.value << "u"; },
                   [&](ir::Literal::AbstractFloat v) { out << v.value << "."; },
                   [&](ir::Literal::F32 v) { out << v.value << "f"; },
                   [&](ir::Literal::F16 v) { out << v.value << "h"; },
                   [&](ir::Literal::Bool v) { out << (v.value ? "true" : "false"); },
                   [&](auto) { out << "?"; },
               },
               value.value);
    return out.str();
  }

  // Both tables are indexed by the numeric value of the operator enum, so their order must match
  // the enum's. A new operator in the tree needs its text at the same position here, or the lookup
  // picks the wrong text or reads past the end.
  static constexpr const char* UNARY[] = {"-", "!", "~", "&", "*"};
  static constexpr const char* BINARY[] = {
      "+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=", "&", "^", "|", "&&", "||", "<<", ">>"};

  const ast::TranslationUnit& unit_;
};

// Reports a failed parse without ending the test and hands back an empty unit, so a caller in a
// loop can skip the case and go on. ADD_FAILURE is used because the ASSERT macros return from the
// enclosing function without a value and do not compile in one that returns something.
ast::TranslationUnit parse_ok(std::string_view source) {
  auto unit = wgsl::parse_translation_unit(source);
  if (!unit) {
    ADD_FAILURE() << "`" << source << "` failed: " << unit.error().message;
    return {};
  }
  // The result is a local that is about to go away, so the tree is moved out of it and not copied.
  return std::move(*unit);
}

// The body of `fn f() { <body> }`, printed.
std::string body_of(std::string_view body) {
  // A parse error comes back as text. In a comparison with an expected tree it then fails like any
  // mismatch and shows the parser's message in the output.
  const std::string source = "fn f() {" + std::string(body) + "}";
  auto unit = wgsl::parse_translation_unit(source);
  if (!unit) return "error: " + unit.error().message;
  const auto& fn = std::get<ast::decl::Function>(unit->decls.at(0).kind);
  return Printer(*unit).block(fn.body);
}

// Spans are half-open: {9, 10} covers the one character at offset 9, and equal ends give an empty
// string, which is what a label at the end of input yields. A span that is reversed or runs past
// the source gives a marker text, because substr would throw for a start beyond the end and would
// silently shorten a length that is too long.
std::string text_at(std::string_view source, ir::Span span) {
  if (span.end > source.size() || span.start > span.end) return "<bad span>";
  return std::string(source.substr(span.start, span.end - span.start));
}

// ---- expressions

TEST(WgslParser, ExpressionShapes) {
  struct Case {
    std::string_view expr;
    std::string_view tree;
  };
  // Besides precedence and left-to-right grouping, the cases cover places where angle brackets are
  // ambiguous: "vec2<f32>(x) > y" has a template list followed by a comparison, and "a >> 1 >= b"
  // has no list at all. In the numeric rows the printed value is decimal, so 0x10u reads 16u,
  // 0xFFi reads 255i and 0x1p4, one times two to the fourth, reads "16.".
  const Case cases[] = {
      {"a + b * c - d", "((a + (b * c)) - d)"},
      {"a * b / c % d", "(((a * b) / c) % d)"},
      {"-a * !b", "((-a) * (!b))"},
      {"- - ~a", "(-(-(~a)))"},
      {"*&p", "(*(&p))"},
      {"a << 2u", "(a << 2u)"},
      {"a + b < c * d", "((a + b) < (c * d))"},
      {"a < b && c >= d && e", "(((a < b) && (c >= d)) && e)"},
      {"a || b || !c", "((a || b) || (!c))"},
      {"a & b & c", "((a & b) & c)"},
      {"a ^ b ^ c", "((a ^ b) ^ c)"},
      {"a | -b", "(a | (-b))"},
      {"(a | b) + c", "((a | b) + c)"},
      {"(a < b) == (c < d)", "((a < b) == (c < d))"},
      {"a.b[c + 1].xyz", "a.b[(c + 1)].xyz"},
      {"-a.b[0]", "(-a.b[0])"},
      {"f(a, b,)", "f(a, b)"},
      {"f()", "f()"},
      {"vec3<f32>(1.0, 2.0, 3.0).zy", "vec3<f32>(1., 2., 3.).zy"},
      {"array<vec4<f32>, 4>()", "array<vec4<f32>, 4>()"},
      {"bitcast<u32>(x)", "bitcast<u32>(x)"},
      {"vec2<f32>(x) > y", "(vec2<f32>(x) > y)"},
      {"a >> 1 >= b", "((a >> 1) >= b)"},
      {"true != false", "(true != false)"},
      {"0x10u + 0xFFi + 1i", "((16u + 255i) + 1i)"},
      {"1.5f * 2.5h + 1e2 + 0x1p4", "(((1.5f * 2.5h) + 100.) + 16.)"},
  };
  // The expression is placed between "const x = " and ";" so that it is the initializer of the
  // only declaration. The span check then also proves that neither the space before it nor the
  // semicolon is counted in.
  for (const Case& c : cases) {
    const std::string source = "const x = " + std::string(c.expr) + ";";
    auto unit = parse_ok(source);
    // parse_ok has already recorded the failure, and an empty unit has no first declaration to
    // read.
    if (unit.decls.empty()) continue;
    const auto& decl = std::get<ast::decl::Const>(unit.decls[0].kind);
    EXPECT_EQ(Printer(unit).expr(decl.init), c.tree) << c.expr;
    // The root's span is the whole expression.
    EXPECT_EQ(text_at(source, unit.expression(decl.init).span), c.expr);
  }
}

// Compares stored literals and not printed text, so a right number held under the wrong type fails
// as well.
TEST(WgslParser, LiteralValues) {
  struct Case {
    std::string_view text;
    ir::Literal value;
  };
  using L = ir::Literal;
  // Values sit at the edges of each type. In hexadecimal floats the exponent is a power of two:
  // 0x1.8p1 is 1.5 times 2, so 3. The largest half value is 65504 and the next step would be
  // 65536, so the midpoint is 65520: 65519.9h still rounds down to 65504, while 65520h is rejected
  // in the Errors test. 1e-8h is less than half the smallest positive half value, about 6e-8, and
  // becomes zero.
  const Case cases[] = {
      {"0", L{L::AbstractInt{0}}},
      {"9223372036854775807", L{L::AbstractInt{9223372036854775807}}},
      {"0x7fffffffffffffff", L{L::AbstractInt{9223372036854775807}}},
      {"2147483647i", L{L::I32{2147483647}}},
      {"0xFFFFFFFFu", L{L::U32{4294967295u}}},
      {"4294967295u", L{L::U32{4294967295u}}},
      {"1.", L{L::AbstractFloat{1.0}}},
      {".25", L{L::AbstractFloat{0.25}}},
      {"1e-400", L{L::AbstractFloat{0.0}}},  // too small: rounds to zero
      {"1e308", L{L::AbstractFloat{1e308}}},
      {"0x1.8p1", L{L::AbstractFloat{3.0}}},
      {"0x.8", L{L::AbstractFloat{0.5}}},
      {"0x1p-2f", L{L::F32{0.25f}}},
      {"3.40282347e38f", L{L::F32{3.40282347e38f}}},
      {"0f", L{L::F32{0.0f}}},
      {"65504h", L{L::F16{65504.0f}}},
      {"65519.9h", L{L::F16{65504.0f}}},      // rounds down into range
      {"0.1h", L{L::F16{0.0999755859375f}}},  // held as the nearest half value
      {"1e-8h", L{L::F16{0.0f}}},
      {"true", L{L::Bool{true}}},
      {"false", L{L::Bool{false}}},
  };
  for (const Case& c : cases) {
    auto unit = parse_ok("const x = " + std::string(c.text) + ";");
    if (unit.decls.empty()) continue;
    const auto& decl = std::get<ast::decl::Const>(unit.decls[0].kind);
    // std::get throws if the initializer is some other kind of node, which fails the test. A
    // signed number would do that, since its minus is a separate unary node.
    const auto& lit = std::get<ast::expr::Literal>(unit.expression(decl.init).kind);
    EXPECT_EQ(lit.value, c.value) << c.text;
  }
}

// ---- statements and declarations

TEST(WgslParser, StatementShapes) {
  struct Case {
    std::string_view body;
    std::string_view tree;
  };
  // The expected text is Printer's form and not WGSL. Empty statements vanish, so ";; f(1,); g();"
  // leaves two calls, and the parentheses in "if (a)" are not kept because they only group. An
  // attribute between a switch selector or "loop" and the brace belongs to the body and is printed
  // in that place.
  const Case cases[] = {
      {"var x: i32 = 1; let y = x; const z: f32 = 2.0;", "{var x: i32 = 1; let y = x; const z: f32 = 2.;}"},
      {"var<function> v: array<u32, 4>;", "{var<function> v: array<u32, 4>;}"},
      {"x = 1; x += 2; x >>= 1u; x |= y; _ = f();", "{x = 1; x += 2; x >>= 1u; x |= y; _ = f();}"},
      {"a.b[i] = 0; *p = 1; (*p).x = 2; i++; v[0]--;", "{a.b[i] = 0; (*p) = 1; (*p).x = 2; i++; v[0]--;}"},
      {";; f(1,); g();", "{f(1); g();}"},
      {"if a { } else if b { x = 1; } else { return; }", "{if a {} else {if b {x = 1;} else {return;}}}"},
      {"if (a) { discard; }", "{if a {discard;}}"},
      {"switch x { case 1, 2,: { } case 3 { break; } case default, 4 {} default { } }",
       "{switch x {case 1, 2: {}case 3: {break;}case default, 4: {}case default: {}}}"},
      {"loop { if a { break; } continuing { i++; break if i > 4; } }",
       "{loop {if a {break;}} continuing {i++;} break if (i > 4)}"},
      {"loop { continue; }", "{loop {continue;}}"},
      {"for (var i = 0; i < 4; i++) { }", "{for (var i = 0; ; (i < 4) ; i++;) {}}"},
      {"for (;;) { break; }", "{for ( ;  ; ) {break;}}"},
      {"for (f(); ; x = 2) { }", "{for (f(); ;  ; x = 2;) {}}"},
      {"while i < 4 { i++; }", "{while (i < 4) {i++;}}"},
      {"{ let a = 1; { } }", "{{let a = 1; {}}}"},
      {"const_assert 1 < 2; return 1 + 2;", "{const_assert (1 < 2); return (1 + 2);}"},
      {"@diagnostic(off, derivative_uniformity) if a { }",
       "{@diagnostic(off, derivative_uniformity) if a {}}"},
      {"switch x @diagnostic(info, kestry.foo) { default {} }",
       "{switch x @diagnostic(info, kestry.foo) {case default: {}}}"},
      {"loop @diagnostic(off, a) { }", "{loop @diagnostic(off, a) {}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(c.body), c.tree) << c.body;
}

TEST(WgslParser, ModuleDeclarations) {
  // The raw string starts with a newline, and the text_at checks below must use this same string,
  // since spans are offsets into it. Declarations are read back by their position, so adding or
  // moving one shifts the indexes that follow.
  const std::string_view source = R"(
enable f16, subgroups,;
requires readonly_and_readwrite_storage_textures;
diagnostic(off, kestry.unreachable_code);

struct Light { @location(0) @interpolate(flat, either) color: vec3<f32>, @size(16) radius: f32, };
alias Lights = array<Light, 4>;
@group(0) @binding(1) var<storage, read_write> lights: Lights;
var<private> counter: u32;
@id(7) override scale: f32 = 1.0;
override unset: i32;
const limit = 4u;
const_assert limit > 2u;

@compute @workgroup_size(8, 8,)
fn main(@builtin(global_invocation_id) id: vec3<u32>, n: u32,) -> @location(0) vec4<f32> {
  return vec4<f32>();
}
fn helper() {}
)";
  auto unit = parse_ok(source);
  // Directives are kept apart from declarations. The size checks use ASSERT because the lines
  // after them index into the vector, which must not happen when it is too short.
  ASSERT_EQ(unit.directives.size(), 3u);
  const auto& enable = std::get<ast::Enable>(unit.directives[0]);
  ASSERT_EQ(enable.extensions.size(), 2u);
  EXPECT_EQ(enable.extensions[1].name, "subgroups");
  EXPECT_EQ(text_at(source, enable.span), "enable f16, subgroups,;");
  EXPECT_EQ(std::get<ast::Requires>(unit.directives[1]).features.at(0).name,
            "readonly_and_readwrite_storage_textures");
  const auto& diagnostic = std::get<ast::DiagnosticDirective>(unit.directives[2]);
  EXPECT_EQ(diagnostic.severity.name, "off");
  // A dotted rule name is split: "kestry" is the rule and "unreachable_code" the optional suffix.
  EXPECT_EQ(diagnostic.rule.name, "kestry");
  ASSERT_TRUE(diagnostic.rule_suffix);
  EXPECT_EQ(diagnostic.rule_suffix->name, "unreachable_code");

  // The module-level const_assert counts as a declaration here, and the three directives do not.
  ASSERT_EQ(unit.decls.size(), 10u);
  const Printer print(unit);
  const auto& light = std::get<ast::decl::Struct>(unit.decls[0].kind);
  ASSERT_EQ(light.members.size(), 2u);
  EXPECT_EQ(print.attrs(light.members[0].attributes), "@location(0) @interpolate(flat, either) ");
  EXPECT_EQ(print.templated(light.members[0].type), "vec3<f32>");
  // A member's span begins at its first attribute and stops before the separating comma. The same
  // holds for the parameter "n: u32" further down.
  EXPECT_EQ(text_at(source, light.members[1].span), "@size(16) radius: f32");
  EXPECT_EQ(print.templated(std::get<ast::decl::Alias>(unit.decls[1].kind).type), "array<Light, 4>");
  const auto& lights = std::get<ast::decl::GlobalVar>(unit.decls[2].kind);
  EXPECT_EQ(print.attrs(lights.attributes), "@group(0) @binding(1) ");
  EXPECT_EQ(print.list(lights.template_args), "storage, read_write");
  // A declaration's span also takes in its attributes, and its closing semicolon where it has one.
  EXPECT_EQ(text_at(source, unit.decls[2].span),
            "@group(0) @binding(1) var<storage, read_write> lights: Lights;");
  EXPECT_FALSE(std::get<ast::decl::GlobalVar>(unit.decls[3].kind).init);
  const auto& scale = std::get<ast::decl::Override>(unit.decls[4].kind);
  EXPECT_EQ(print.attrs(scale.attributes), "@id(7) ");
  EXPECT_TRUE(scale.init);
  EXPECT_FALSE(std::get<ast::decl::Override>(unit.decls[5].kind).init);
  EXPECT_EQ(print.expr(std::get<ast::decl::Const>(unit.decls[6].kind).init), "4u");
  EXPECT_EQ(print.expr(std::get<ast::decl::ConstAssert>(unit.decls[7].kind).condition), "(limit > 2u)");
  const auto& main = std::get<ast::decl::Function>(unit.decls[8].kind);
  EXPECT_EQ(print.attrs(main.attributes), "@compute @workgroup_size(8, 8) ");
  ASSERT_EQ(main.parameters.size(), 2u);
  EXPECT_EQ(print.attrs(main.parameters[0].attributes), "@builtin(global_invocation_id) ");
  EXPECT_EQ(text_at(source, main.parameters[1].span), "n: u32");
  EXPECT_EQ(print.attrs(main.result_attributes), "@location(0) ");
  EXPECT_EQ(print.templated(*main.result), "vec4<f32>");
  EXPECT_EQ(print.block(main.body), "{return vec4<f32>();}");
  const auto& helper = std::get<ast::decl::Function>(unit.decls[9].kind);
  // The result type is optional, and a function without "->" leaves it empty.
  EXPECT_FALSE(helper.result);
  EXPECT_EQ(text_at(source, unit.decls[9].span), "fn helper() {}");
}

// Every node keeps the span of its text: statements with their `;`, blocks with their braces and
// attributes, expressions with their parentheses.
TEST(WgslParser, SpansCoverTheirText) {
  const std::string_view source =
      "fn f(@location(0) p: array<f32, 4>) {\n"
      "  x += (a + b) * c.d[1];\n"
      "  if a { } else if b { } else { }\n"
      "  @diagnostic(off, a) { g(1,); }\n"
      "  for (var i = 0; i < 4; i++) { }\n"
      "}";
  auto unit = parse_ok(source);
  ASSERT_EQ(unit.decls.size(), 1u);
  const auto& fn = std::get<ast::decl::Function>(unit.decls[0].kind);
  const auto& param = fn.parameters.at(0);
  EXPECT_EQ(text_at(source, param.attributes.at(0).span), "@location(0)");
  EXPECT_EQ(text_at(source, param.type.span), "array<f32, 4>");
  EXPECT_EQ(text_at(source, param.name.span), "p");
  const auto& body = fn.body.statements;
  // The four statements are, in order, the assignment, the "if", the attributed block and the
  // "for"; the indexes below rely on that.
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(text_at(source, body[0].span), "x += (a + b) * c.d[1];");
  const auto& assign = std::get<ast::stmt::Assign>(body[0].kind);
  EXPECT_EQ(text_at(source, unit.expression(*assign.lhs).span), "x");
  const auto& product = std::get<ast::expr::Binary>(unit.expression(assign.rhs).kind);
  // Parentheses have no node of their own, so the addition's span is widened to include them.
  EXPECT_EQ(text_at(source, unit.expression(product.left).span), "(a + b)");
  EXPECT_EQ(text_at(source, unit.expression(product.right).span), "c.d[1]");
  EXPECT_EQ(text_at(source, body[1].span), "if a { } else if b { } else { }");
  const auto& if_ = std::get<ast::stmt::If>(body[1].kind);
  EXPECT_EQ(text_at(source, if_.accept.span), "{ }");
  // The block made for "else if" has no braces in the source, so it takes the span of the "if"
  // inside it, down to the end of the last else branch.
  EXPECT_EQ(text_at(source, if_.reject->span), "if b { } else { }");
  EXPECT_EQ(text_at(source, body[2].span), "@diagnostic(off, a) { g(1,); }");
  const auto& block = std::get<ast::stmt::Compound>(body[2].kind).block;
  EXPECT_EQ(text_at(source, block.statements.at(0).span), "g(1,);");
  const auto& call = std::get<ast::stmt::Call>(block.statements[0].kind);
  EXPECT_EQ(text_at(source, unit.expression(call.call).span), "g(1,)");
  const auto& for_ = std::get<ast::stmt::For>(body[3].kind);
  // Inside a "for" header the semicolons are separators of the header, so the init statement's
  // span stops before it, unlike the same statement in a block.
  EXPECT_EQ(text_at(source, for_.init.at(0).span), "var i = 0");
  EXPECT_EQ(text_at(source, for_.update.at(0).span), "i++");
  // The first ") {" is the end of the parameter list, and two characters further on is the body's
  // opening brace. The body runs to the end of the source, so the rest of the string is the
  // expected text.
  EXPECT_EQ(text_at(source, fn.body.span), source.substr(source.find(") {") + 2));
}

// ---- errors

TEST(WgslParser, Errors) {
  struct Case {
    std::string_view source;
    std::string_view message;
    std::string_view where;  // the source under the first label
  };
  // Number cases lie just past a limit, such as 2147483648i, one above the largest i32. "a<b>c" is
  // read as the template list "a<b>" with a stray "c" after it, hence the complaint about a
  // missing semicolon. Where the input simply ends, the label is empty and so is the expected
  // text.
  const Case cases[] = {
      {"fn f() { let x = 1 }", "expected ';', found '}'", "}"},
      {"const x = 1\nfn f() {}", "expected ';', found 'fn'", "fn"},
      {"fn f() { return }", "expected an expression, found '}'", "}"},
      {"fn f( {}", "expected a parameter name, found '{'", "{"},
      {"fn f() { let x = a < b < c; }", "comparisons cannot be chained", "<"},
      {"const x = a & b | c;", "'|' cannot be mixed with the operator before it without parentheses", "|"},
      {"const x = a + b & c;", "'&' cannot be mixed with the operator before it without parentheses", "&"},
      {"const x = a && b || c;", "'||' cannot be mixed with the operator before it without parentheses",
       "||"},
      {"const x = a << b << c;", "the operands of '<<' must be unary expressions", "<<"},
      {"const x = a + b << c;", "the operands of '<<' must be unary expressions", "<<"},
      {"const x = a << b + c;", "'+' cannot be mixed with the operator before it without parentheses", "+"},
      {"const x = a<b>c;", "expected ';', found identifier 'c'", "c"},
      {"const x = 2147483648i;", "the literal '2147483648i' does not fit in i32 (at most 2147483647)",
       "2147483648i"},
      {"const x = 4294967296u;", "the literal '4294967296u' does not fit in u32 (at most 4294967295)",
       "4294967296u"},
      {"const x = 9223372036854775808;",
       "the literal '9223372036854775808' does not fit in a 64-bit signed integer", "9223372036854775808"},
      {"const x = 0x1ffffffffffffffffffff;",
       "the literal '0x1ffffffffffffffffffff' does not fit in a 64-bit signed integer",
       "0x1ffffffffffffffffffff"},
      {"const x = 1e309;",
       "the literal '1e309' does not fit in a floating-point value (at most 1.79769e+308)", "1e309"},
      {"const x = 3.5e38f;", "the literal '3.5e38f' does not fit in f32 (at most 3.40282347e+38)", "3.5e38f"},
      {"const x = 0x1p128f;", "the literal '0x1p128f' does not fit in f32 (at most 3.40282347e+38)",
       "0x1p128f"},
      {"const x = 65520h;", "the literal '65520h' does not fit in f16 (at most 65504)", "65520h"},
      {"const x = 012;", "invalid numeric literal", "012"},
      {"fn f() { 1 = 2; }", "cannot assign to this expression", "1"},
      {"fn f() { f() = 2; }", "cannot assign to this expression", "f()"},
      {"fn f() { x + 1; }", "an expression cannot stand alone as a statement", "x"},
      {"fn f() { x; }", "expected '=', a compound assignment, '++' or '--', found ';'", ";"},
      {"fn f() { break if x; }", "'break if' can only be the last statement of a 'continuing' block", "if"},
      {"fn f() { loop { continuing { break if a; x = 1; } } }",
       "'break if' must be the last statement of the 'continuing' block", "x"},
      {"fn f() { loop { continuing { } x = 1; } }",
       "the 'continuing' block must be the last thing in a loop body", "x"},
      {"fn f() { continuing { } }", "'continuing' can only end the body of a 'loop'", "continuing"},
      {"fn f() { else { } }", "'else' without 'if'", "else"},
      {"fn f() { let x = --y; }", "expected an expression, found '--'", "--"},
      {"fn f() { fn g() {} }", "'fn' cannot appear inside a function", "fn"},
      {"fn f() { override x = 1; }", "'override' cannot appear inside a function", "override"},
      {"fn f() { switch x { } }", "expected 'case' or 'default', found '}'", "}"},
      {"fn f() { switch x { case: {} } }", "expected a case selector, found ':'", ":"},
      {"fn f() { for (;; var i = 0) {} }", "the update part of a 'for' loop cannot declare anything", "var"},
      {"fn f() { let x; }", "expected '=', found ';'", ";"},
      {"const x: i32;", "expected '=', found ';'", ";"},
      {"fn f() { let<private> x = 1; }", "'let' takes no template list", "<"},
      {"let x = 1;", "'let' cannot be used outside a function", "let"},
      {"struct S {}", "structure 'S' has no members", "{}"},
      {"@vertex struct S { a: f32 }", "attributes are not allowed on a structure", "@vertex"},
      {"@group(0) const x = 1;", "attributes are not allowed on a constant", "@group(0)"},
      {"fn f() { @diagnostic(off, a) return; }", "attributes are not allowed on this statement",
       "@diagnostic(off, a)"},
      {"@bindng(0) var x: i32;", "unknown attribute '@bindng'", "bindng"},
      {"@group var x: i32;", "'@group' takes 1 argument, not 0", "@group"},
      {"@vertex() fn f() {}", "expected an expression, found ')'", ")"},
      {"@workgroup_size(1, 2, 3, 4) fn f() {}", "'@workgroup_size' takes 1 to 3 arguments, not 4",
       "@workgroup_size(1, 2, 3, 4)"},
      {"@diagnostic(loud, a) fn f() {}", "unknown diagnostic severity", "loud"},
      {"@diagnostic(off, a.b.c) fn f() {}", "a diagnostic rule is a name or two names joined by '.'",
       "a.b.c"},
      {"diagnostic(severe, a);", "unknown diagnostic severity", "severe"},
      {"fn f() {} enable f16;", "'enable' must come before every declaration", "enable"},
      {"enable;", "expected an extension name, found ';'", ";"},
      {"fn f() -> { }", "expected a type, found '{'", "{"},
      {"var x: array<>;", "a template list cannot be empty", "<>"},
      {"fn f() { x = 1", "expected ';', found end of input", ""},
      {"fn", "expected a function name after 'fn', found end of input", ""},
      {"const x = a.;", "expected a member name after '.', found ';'", ";"},
      {"const x = 1 fn", "expected ';', found 'fn'", "fn"},
      {"struct", "expected a name after 'struct', found end of input", ""},
      {"x",
       "expected a declaration ('fn', 'var', 'const', 'override', 'struct', 'alias' or 'const_assert'), "
       "found "
       "identifier 'x'",
       "x"},
      {"const x = $;", "invalid character '$'", "$"},
  };
  for (const Case& c : cases) {
    const auto unit = wgsl::parse_translation_unit(c.source);
    // error() is read only after the parse is known to have failed; an unexpected success is
    // recorded and the loop moves on to the next case.
    if (unit) {
      ADD_FAILURE() << "`" << c.source << "` parsed";
      continue;
    }
    EXPECT_EQ(unit.error().message, c.message) << c.source;
    // This has to stop the test, because the next line reads the first label.
    ASSERT_FALSE(unit.error().labels.empty()) << c.source;
    EXPECT_EQ(text_at(c.source, unit.error().labels[0].span), c.where) << c.source;
  }
}

// An unclosed bracket is reported where the closer should be and at its opener.
TEST(WgslParser, UnclosedBracketsPointAtTheOpener) {
  struct Case {
    std::string_view source;
    std::string_view message;
    std::size_t opener;  // offset of the opening bracket
  };
  // Offsets count from zero: in "fn f() { let x = (1 + 2; }" the parenthesis is character 17. In
  // the "if a {" case two braces are open, at 7 and 14, and the inner one is expected.
  const Case cases[] = {
      {"fn f() { let x = (1 + 2; }", "expected ')', found ';'", 17},
      {"fn f() { let x = a[1; }", "expected ']', found ';'", 18},
      {"fn f() { if a { x = 1; ", "expected '}', found end of input", 14},
      {"const x = f(1, 2;", "expected ')', found ';'", 11},
      {"struct S { a: f32 ", "expected '}', found end of input", 9},
  };
  for (const Case& c : cases) {
    const auto unit = wgsl::parse_translation_unit(c.source);
    ASSERT_FALSE(unit) << c.source;
    EXPECT_EQ(unit.error().message, c.message) << c.source;
    // The first label marks where the closer was expected, and the second one the opener.
    ASSERT_EQ(unit.error().labels.size(), 2u) << c.source;
    EXPECT_EQ(unit.error().labels[1].span.start, c.opener) << c.source;
  }
  // Past the last token, the missing closer is placed right after it, not after trailing comments.
  const std::string_view truncated = "fn f() { x = 1; // to do\n\n";
  const auto unit = wgsl::parse_translation_unit(truncated);
  ASSERT_FALSE(unit);
  // "fn f() { x = 1;" is 15 characters long, so the label is an empty span just behind the
  // semicolon, before the comment and the blank lines.
  EXPECT_EQ(unit.error().labels.at(0).span, (ir::Span{15, 15}));
}

TEST(WgslParser, ErrorsCarryNotes) {
  const auto template_list = wgsl::parse_translation_unit("const x = a<b>c;");
  ASSERT_FALSE(template_list);
  ASSERT_EQ(template_list.error().notes.size(), 1u);
  // Only a key phrase is looked for, so the rest of the note can be reworded without touching this
  // test. The spelling suggestion below is compared in full.
  EXPECT_NE(template_list.error().notes[0].find("template list"), std::string::npos);

  const auto misspelt = wgsl::parse_translation_unit("@bindng(0) var x: i32;");
  ASSERT_FALSE(misspelt);
  EXPECT_EQ(misspelt.error().notes, std::vector<std::string>{"did you mean '@binding'?"});

  // The minus is a unary operator applied to 2147483648i, and that literal alone is already one
  // too large for i32. The note must therefore offer another way to write the lowest value, as a
  // subtraction.
  const auto lowest = wgsl::parse_translation_unit("const x = -2147483648i;");
  ASSERT_FALSE(lowest);
  ASSERT_EQ(lowest.error().notes.size(), 1u);
  EXPECT_NE(lowest.error().notes[0].find("-2147483647i - 1i"), std::string::npos);
}

// ---- hostile input

TEST(WgslParser, NestingIsBounded) {
  const auto repeat = [](std::string_view part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  // The sources are put together at run time, so the cases own their strings; a string_view would
  // point into temporaries that are gone after the initialization.
  struct Case {
    std::string name;
    std::string source;
  };
  const std::size_t deep = 20000;
  // Not only brackets count as nesting. A chain such as "1 + 1 + 1" groups as ((1 + 1) + 1), so
  // the tree grows one level with each link although the text looks flat, and code that walks it
  // by recursion, like Printer::expr, goes just as deep. In the unclosed case the depth error has
  // to come before any complaint about the missing closers.
  const Case deep_cases[] = {
      {"parentheses", "const x = " + repeat("(", deep) + "1" + repeat(")", deep) + ";"},
      {"unclosed parentheses", "const x = " + repeat("(", deep)},
      {"prefixes", "const x = " + repeat("!", deep) + "1;"},
      {"binary chain", "const x = 1" + repeat(" + 1", deep) + ";"},
      {"index chain", "const x = a" + repeat("[0]", deep) + ";"},
      {"member chain", "const x = a" + repeat(".b", deep) + ";"},
      {"calls", "const x = " + repeat("f(", deep) + repeat(")", deep) + ";"},
      {"template lists", "var x: " + repeat("array<", deep) + "f32" + repeat(">", deep) + ";"},
      {"blocks", "fn f() " + repeat("{", deep) + repeat("}", deep)},
      {"else if", "fn f() { if a {}" + repeat(" else if a {}", deep) + " }"},
      {"loops", "fn f() {" + repeat("loop {", deep) + repeat("}", deep) + "}"},
      {"attribute arguments", "@group(" + repeat("(", deep) + "0" + repeat(")", deep) + ") var x: i32;"},
  };
  for (const Case& c : deep_cases) {
    const auto unit = wgsl::parse_translation_unit(c.source);
    ASSERT_FALSE(unit) << c.name;
    // The same message is required of every construct, so a new limit means changing this text as
    // well as checking that the counts below still lie under it.
    EXPECT_EQ(unit.error().message, "the text nests more than 128 levels deep") << c.name;
  }
  // Moderate nesting is fine.
  const Case fine[] = {
      {"parentheses", "const x = " + repeat("(", 100) + "1" + repeat(")", 100) + ";"},
      {"binary chain", "const x = 1" + repeat(" + 1", 100) + ";"},
      {"blocks", "fn f() " + repeat("{", 100) + repeat("}", 100)},
      {"template lists", "var x: " + repeat("array<", 60) + "f32" + repeat(">", 60) + ";"},
  };
  for (const Case& c : fine) EXPECT_TRUE(wgsl::parse_translation_unit(c.source)) << c.name;
}

TEST(WgslParser, HugeLiterals) {
  const std::string digits(100000, '9');
  // The lengths go far beyond any integer type, in the digits as well as in the exponent, so
  // neither can be converted by plain accumulation without overflowing.
  for (const std::string& text :
       {digits, digits + "i", digits + "u", "0x" + std::string(100000, 'f'), digits + ".0",
        digits + "e99999999999999999999", "1e-" + digits + "f", "0x1p" + digits + "h"}) {
    const std::string source = "const x = " + text + ";";
    const auto unit = wgsl::parse_translation_unit(source);
    // The one literal starting with "1e-" has an enormous negative exponent. It is too small and
    // not too large, so it must parse, as 1e-400 does in LiteralValues.
    if (text.substr(0, 3) == "1e-") {
      EXPECT_TRUE(unit) << "an underflow rounds to zero";
      continue;
    }
    // Only the start of the text is shown on failure, since the literals are 100000 characters
    // long or more. The message is cut for the same reason, because it quotes the literal.
    ASSERT_FALSE(unit) << text.substr(0, 20);
    EXPECT_NE(unit.error().message.find("does not fit"), std::string::npos)
        << unit.error().message.substr(0, 80);
  }
}

// Every prefix of a valid program either parses or fails with labels inside the source.
TEST(WgslParser, EveryPrefixOfAProgramIsHandled) {
  const std::string_view program = R"(enable f16;
struct V { @builtin(position) p: vec4<f32>, @location(0) c: vec3<f32>, };
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
override n: u32 = 64u;
@compute @workgroup_size(n, 1) fn main(@builtin(global_invocation_id) id: vec3<u32>) -> @location(0) f32 {
  var v = data[id.x] << 1u;
  for (var i = 0; i < 4; i++) { v += u32(i); if v > 8u { break; } else if v == 0 { continue; } }
  switch v { case 1u, default: { v = ~v; } }
  loop { v--; continuing { break if (v & 1u) != 0u; } }
  while !(v < 2u) { _ = select(1, 2, -f32(v) > 0.5h); }
  return *&data[0];
}
)";
  // The whole program has to parse first, so that an error in a prefix comes from the cut and not
  // from the program.
  ASSERT_TRUE(wgsl::parse_translation_unit(program));
  // Cuts fall at each byte, inside tokens too, starting with the empty source. The full length is
  // left out because it was checked just above.
  for (std::size_t n = 0; n < program.size(); ++n) {
    const std::string_view prefix = program.substr(0, n);
    // The prefix is a view into the longer program, with more text right behind it and no
    // terminator. A parser that looked past the given length could produce labels beyond the
    // prefix, which the bounds below would catch.
    const auto unit = wgsl::parse_translation_unit(prefix);
    if (unit) continue;
    ASSERT_FALSE(unit.error().message.empty()) << n;
    ASSERT_FALSE(unit.error().labels.empty()) << n;
    for (const SpanLabel& label : unit.error().labels) {
      ASSERT_LE(label.span.start, label.span.end) << n;
      // The end may equal the prefix length, because a label at the end of input is an empty span
      // placed there.
      ASSERT_LE(label.span.end, prefix.size()) << n;
    }
  }
}

}  // namespace wgsl_parser_test

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
