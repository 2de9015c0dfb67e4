// Command go_ast prints, for each Go file named on standard input (one path a line), the
// symbols the quarn Go indexer should find in it, as seen by the standard go/parser and go/ast:
// one JSON object a line, {"path", "error"} or {"path", "symbols": [[kind, name, parent,
// visibility, first line, last line], ...]}. It is the reference that
// bench/compare_go_ast.py checks the indexer against; it is a development tool only.
package main

import (
	"bufio"
	"encoding/json"
	"go/ast"
	"go/parser"
	"go/token"
	"os"
	"strings"
	"unicode"
	"unicode/utf8"
)

type symbol [6]any

type fileResult struct {
	Path    string   `json:"path"`
	Error   string   `json:"error,omitempty"`
	Symbols []symbol `json:"symbols,omitempty"`
}

type collector struct {
	fset    *token.FileSet
	src     []byte
	symbols []symbol
}

// visibility is the indexer's case rule: an upper-case first letter, in any script, exports.
func visibility(name string) string {
	r, _ := utf8.DecodeRuneInString(name)
	if name != "" && unicode.IsUpper(r) {
		return "public"
	}
	return "private"
}

// Lines as they are in the file: //line directives, which renumber them for the compiler's
// messages, are not followed.
func (c *collector) line(pos token.Pos) int { return c.fset.PositionFor(pos, false).Line }

// lastLine is the line of a node's last character (End is one past it).
func (c *collector) lastLine(end token.Pos) int { return c.line(end - 1) }

func (c *collector) text(node ast.Node) string {
	from, to := c.fset.PositionFor(node.Pos(), false).Offset, c.fset.PositionFor(node.End(), false).Offset
	return string(c.src[from:to])
}

func (c *collector) push(kind, name, parent string, vis string, from, to token.Pos) {
	var p any
	if parent != "" {
		p = parent
	}
	c.symbols = append(c.symbols, symbol{kind, name, p, vis, c.line(from), c.lastLine(to)})
}

// unquote removes the quotes the way the indexer does: one pair of "..." or `...`, escapes
// left as written.
func unquote(literal string) string {
	if len(literal) >= 2 {
		first, last := literal[0], literal[len(literal)-1]
		if (first == '"' && last == '"') || (first == '`' && last == '`') {
			return literal[1 : len(literal)-1]
		}
	}
	return literal
}

// receiverType is the receiver's type as written, without pointer stars and parentheses:
// (p *Pair[K, V]) gives Pair[K, V].
func (c *collector) receiverType(recv *ast.FieldList) string {
	if recv == nil || len(recv.List) == 0 {
		return ""
	}
	text := c.text(recv.List[0].Type)
	for {
		before := text
		text = strings.TrimSpace(text)
		text = strings.TrimLeft(text, "()")
		text = strings.TrimRight(text, "()")
		text = strings.TrimLeft(text, "*")
		if text == before {
			return text
		}
	}
}

func (c *collector) importDecl(decl *ast.GenDecl) {
	for _, spec := range decl.Specs {
		s := spec.(*ast.ImportSpec)
		var from, to token.Pos = decl.Pos(), decl.End()
		if decl.Lparen.IsValid() {
			from, to = s.Pos(), s.End()
		}
		c.push("import", unquote(s.Path.Value), "", "private", from, to)
	}
}

func (c *collector) typeSpec(s *ast.TypeSpec) {
	if s.Assign.IsValid() {
		return // type A = B
	}
	name := s.Name.Name
	kind := "type_alias"
	switch s.Type.(type) {
	case *ast.StructType:
		kind = "struct"
	case *ast.InterfaceType:
		kind = "interface"
	}
	c.push(kind, name, "", visibility(name), s.Pos(), s.End())
	switch t := s.Type.(type) {
	case *ast.StructType:
		for _, field := range t.Fields.List {
			if len(field.Names) > 0 {
				n := field.Names[0].Name
				c.push("property", name+"."+n, name, visibility(n), field.Pos(), field.End())
			}
		}
	case *ast.InterfaceType:
		for _, field := range t.Methods.List {
			if _, isMethod := field.Type.(*ast.FuncType); isMethod && len(field.Names) > 0 {
				n := field.Names[0].Name
				c.push("method", name+"."+n, name, visibility(n), field.Pos(), field.End())
			}
		}
	}
}

func (c *collector) valueSpec(s *ast.ValueSpec, kind, parent string) {
	for i, ident := range s.Names {
		from, to := ident.Pos(), ident.End()
		if i == 0 {
			from, to = s.Pos(), s.End()
		}
		c.push(kind, ident.Name, parent, visibility(ident.Name), from, to)
	}
}

func (c *collector) genDecl(decl *ast.GenDecl, parent string) bool {
	switch decl.Tok {
	case token.IMPORT:
		c.importDecl(decl)
	case token.TYPE:
		for _, spec := range decl.Specs {
			c.typeSpec(spec.(*ast.TypeSpec))
		}
		return false // nothing inside a type declaration is a symbol of its own
	case token.CONST, token.VAR:
		kind := "variable"
		if decl.Tok == token.CONST {
			kind = "constant"
		}
		for _, spec := range decl.Specs {
			c.valueSpec(spec.(*ast.ValueSpec), kind, parent)
		}
	}
	return true
}

func (c *collector) funcDecl(decl *ast.FuncDecl) {
	name := decl.Name.Name
	full, kind, parent := name, "function", ""
	if decl.Recv != nil {
		kind = "method"
		if recv := c.receiverType(decl.Recv); recv != "" {
			full, parent = recv+"."+name, recv
		}
	}
	c.push(kind, full, parent, visibility(name), decl.Pos(), decl.End())
	if decl.Body != nil {
		c.walk(decl.Body, full)
	}
}

// walk visits declarations in source order; function literals keep the enclosing parent.
func (c *collector) walk(node ast.Node, parent string) {
	ast.Inspect(node, func(n ast.Node) bool {
		switch n := n.(type) {
		case *ast.FuncDecl:
			c.funcDecl(n)
			return false
		case *ast.GenDecl:
			return c.genDecl(n, parent)
		}
		return true
	})
}

func collect(path string) fileResult {
	src, err := os.ReadFile(path)
	if err != nil {
		return fileResult{Path: path, Error: err.Error()}
	}
	fset := token.NewFileSet()
	file, err := parser.ParseFile(fset, path, src, parser.SkipObjectResolution)
	if err != nil {
		return fileResult{Path: path, Error: err.Error()}
	}
	c := &collector{fset: fset, src: src}
	c.push("module", file.Name.Name, "", "public", file.Package, file.Name.End())
	for _, decl := range file.Decls {
		c.walk(decl, "")
	}
	return fileResult{Path: path, Symbols: c.symbols}
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	encoder := json.NewEncoder(out)
	for in.Scan() {
		if err := encoder.Encode(collect(in.Text())); err != nil {
			panic(err)
		}
	}
}
