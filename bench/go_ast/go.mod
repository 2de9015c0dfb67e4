module quarn/bench/go_ast

go 1.22
