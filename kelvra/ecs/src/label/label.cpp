/*
 * Instantiates the interner template for each label type and gives each type an intern() that
 * passes the label to that type's own interner, which keeps labels of different types apart.
 */
#include "kelvra_ecs/label/label.hpp"

namespace kelvra_ecs {

// Explicit instantiation emits the template's members here, whether or not this file calls them.
template class Interner<ScheduleLabel>;
template class Interner<AppLabel>;
template class Interner<RenderLabel>;
template class Interner<RenderSubGraph>;
template class Interner<ShaderLabel>;
template class Interner<DrawFunctionLabel>;

Interned<ScheduleLabel> ScheduleLabel::intern() const { return SCHEDULE_LABEL_INTERNER.intern(*this); }
Interned<AppLabel> AppLabel::intern() const { return APP_LABEL_INTERNER.intern(*this); }
Interned<RenderLabel> RenderLabel::intern() const { return RENDER_LABEL_INTERNER.intern(*this); }
Interned<RenderSubGraph> RenderSubGraph::intern() const { return RENDER_SUB_GRAPH_INTERNER.intern(*this); }
Interned<ShaderLabel> ShaderLabel::intern() const { return SHADER_LABEL_INTERNER.intern(*this); }
Interned<DrawFunctionLabel> DrawFunctionLabel::intern() const {
  return DRAW_FUNCTION_LABEL_INTERNER.intern(*this);
}

}  // namespace kelvra_ecs
