// A reference to something callable, for a function that calls back and
// keeps nothing: two pointers, no heap, no copy of the callable. The
// callable must outlive the reference, which holds for a lambda passed
// straight to the function that calls it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
public:
    // Any callable object (a lambda, a functor) that takes Args and gives
    // something convertible to Result; implicit, so that a lambda can be
    // passed where a FunctionRef is taken.
    template <typename Callable, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, FunctionRef> &&
                                                             std::is_invocable_r_v<Result, Callable&, Args...>>>
    FunctionRef(Callable&& callable) noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_(&Call<std::remove_reference_t<Callable>>) {
        static_assert(!std::is_function_v<std::remove_reference_t<Callable>>, "pass a lambda, not a function");
    }

    Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    template <typename Callable>
    static Result Call(void* object, Args... args) {
        return (*static_cast<Callable*>(object))(std::forward<Args>(args)...);
    }

    void* object_;
    Result (*call_)(void*, Args...);
};
