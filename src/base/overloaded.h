#pragma once

namespace corvane {

// One callable out of several lambdas, for std::visit over the event variants:
//     std::visit(Overloaded { [](const A &) {...}, [](const B &) {...} }, event);
template<class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

} // namespace corvane
