namespace brovane::shell {}
