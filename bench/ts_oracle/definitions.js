// The declarations of JavaScript and TypeScript files as the TypeScript compiler sees them,
// named the way quarn's extractors name them, for bench/compare_typescript.py.
//
// Reads file paths, one per line, on standard input; writes one JSON line per file:
// {"path", "language", "parse_errors", "symbols": [[kind, name, parent, visibility, start, end]]}
// with lines counted from 1. "language" is "javascript", "typescript" or "tsx", as quarn picks
// it from the extension, and decides which naming rules apply:
// - both: a class names its members ("A.m"); a declaration directly inside an export statement
//   (exported, not "declare") is public; consts with all-capital names are constants; template
//   literals are not searched; declarations without a body (overloads, abstract and ambient
//   members) are not symbols.
// - JavaScript: functions and methods name nothing; "_x" members are internal.
// - TypeScript: named functions, methods and namespaces name what their bodies declare;
//   accessibility modifiers decide member visibility; interfaces list their named members.
"use strict";

const fs = require("fs");
const readline = require("readline");
const ts = require("typescript");

const K = ts.SyntaxKind;

function languageOf(path) {
  if (/\.(js|mjs|cjs|jsx)$/.test(path)) return "javascript";
  if (/\.tsx$/.test(path)) return "tsx";
  return "typescript";
}

function scriptKindOf(path, language) {
  if (language === "tsx") return ts.ScriptKind.TSX;
  if (language === "typescript") return ts.ScriptKind.TS;
  return path.endsWith(".jsx") ? ts.ScriptKind.JSX : ts.ScriptKind.JS;
}

function hasModifier(node, kind) {
  return (node.modifiers || []).some((m) => m.kind === kind);
}

// The tree-sitter grammars leave "export", "default" and "declare" (and decorators written
// before them) to the enclosing statement, so a declaration starts after them.
function declarationStart(node, sf) {
  const modifiers = node.modifiers || [];
  let cut = 0;
  modifiers.forEach((m, i) => {
    if (m.kind === K.ExportKeyword || m.kind === K.DefaultKeyword || m.kind === K.DeclareKeyword) {
      cut = i + 1;
    }
  });
  if (cut < modifiers.length) return modifiers[cut].getStart(sf);
  if (modifiers.length) return ts.skipTrivia(sf.text, modifiers[modifiers.length - 1].end);
  return node.getStart(sf);
}

// TypeScript's grammar makes a member's decorators siblings before it; JavaScript's keeps them.
function memberStart(node, sf, language) {
  if (language === "javascript") return node.getStart(sf);
  const modifiers = (node.modifiers || []).filter((m) => m.kind !== K.Decorator);
  if (modifiers.length) return modifiers[0].getStart(sf);
  const decorators = (node.modifiers || []).filter((m) => m.kind === K.Decorator);
  if (decorators.length) return ts.skipTrivia(sf.text, decorators[decorators.length - 1].end);
  return node.getStart(sf);
}

function isUpperName(name) {
  return Buffer.byteLength(name) > 1 && /^[A-Z_\p{Uppercase}]+$/u.test(name);
}

function functionValued(init) {
  return !!init && (init.kind === K.FunctionExpression || init.kind === K.ArrowFunction);
}

function collect(sf, language) {
  const js = language === "javascript";
  const symbols = [];
  const line = (pos) => sf.getLineAndCharacterOfPosition(pos).line + 1;
  const qualify = (parent, name) => (parent ? `${parent}.${name}` : name);
  const exportVisibility = (node) =>
    hasModifier(node, K.ExportKeyword) && !hasModifier(node, K.DeclareKeyword) ? "public" : "private";
  const push = (kind, name, parent, visibility, start, end) =>
    symbols.push([kind, name, parent || null, visibility, line(start), line(end)]);

  function walkChildren(node, parent) {
    ts.forEachChild(node, (child) => visit(child, parent));
  }

  function walkStatements(body, parent) {
    if (body) walkChildren(body, parent);
  }

  function memberVisibility(node, name) {
    if (js) {
      if (name.startsWith("#")) return "private";
      return name.startsWith("_") ? "internal" : "public";
    }
    if (hasModifier(node, K.PrivateKeyword)) return "private";
    if (hasModifier(node, K.ProtectedKeyword)) return "internal";
    return name.startsWith("#") ? "private" : "public";
  }

  function memberName(node) {
    if (node.kind !== K.Constructor) return node.name.getText(sf);
    const at = memberStart(node, sf, "javascript");
    const rest = sf.text.slice(ts.skipTrivia(sf.text, (node.modifiers || []).reduce((e, m) => m.end, at)));
    const quoted = /^(["'])constructor\1/.exec(rest);
    return quoted ? quoted[0] : "constructor";
  }

  function visitClass(node, parent) {
    if (!node.name) return walkChildren(node, parent);
    const name = qualify(parent, node.name.text);
    push("class", name, parent, exportVisibility(node), declarationStart(node, sf), node.end);
    for (const member of node.members) visit(member, name);
  }

  function visitFunction(node, parent) {
    if (!node.name || !node.body) return walkChildren(node, parent);
    const name = qualify(parent, node.name.text);
    push(parent ? "method" : "function", name, parent, exportVisibility(node),
         declarationStart(node, sf), node.end);
    if (js) walkChildren(node, parent);
    else walkStatements(node.body, name);
  }

  function visitMethod(node, parent) {
    if (!node.body) return walkChildren(node, parent);
    const own = memberName(node);
    const name = qualify(parent, own);
    const accessor = node.kind === K.GetAccessor || node.kind === K.SetAccessor;
    push(accessor ? "property" : "method", name, parent, memberVisibility(node, own),
         memberStart(node, sf, language), node.end);
    if (js) walkChildren(node, parent);
    else {
      // Decorators and parameters stay outside the method's own scope.
      for (const m of node.modifiers || []) visit(m, parent);
      walkStatements(node.body, name);
    }
  }

  function visitVariables(list, statement, parent) {
    const flags = list.flags;
    // `using` and `await using` declarations have a node kind of their own in the grammars.
    const using = (flags & ts.NodeFlags.Using) !== 0;
    const inLoopHead = list.parent.kind === K.ForInStatement || list.parent.kind === K.ForOfStatement;
    if (!using && !inLoopHead) {
      const isConst = (flags & ts.NodeFlags.Const) !== 0;
      const visibility = statement ? exportVisibility(statement) : "private";
      const end = statement ? statement.end : list.end;
      for (const decl of list.declarations) {
        if (decl.name.kind !== K.Identifier) continue;
        const own = decl.name.getText(sf);
        let kind = "variable";
        if (functionValued(decl.initializer)) kind = "function";
        else if (isConst && isUpperName(own)) kind = "constant";
        push(kind, qualify(parent, own), parent, visibility, list.getStart(sf), end);
      }
    }
    walkChildren(list, parent);
  }

  function visitInterface(node, parent) {
    const name = qualify(parent, node.name.text);
    push("interface", name, parent, exportVisibility(node), declarationStart(node, sf), node.end);
    for (const member of node.members) {
      if (!member.name) continue;
      let kind = null;
      if (member.kind === K.PropertySignature) kind = "property";
      else if (member.kind === K.MethodSignature || member.kind === K.GetAccessor || member.kind === K.SetAccessor) kind = "method";
      if (!kind) continue;
      push(kind, `${name}.${member.name.getText(sf)}`, name, "public", member.getStart(sf), member.end);
    }
  }

  function visitModule(node, parent) {
    // `declare global { }` is a block of the enclosing scope in the tree-sitter grammar.
    if (node.flags & ts.NodeFlags.GlobalAugmentation) return walkStatements(node.body, parent);
    let inner = node;
    let dotted = node.name.getText(sf);
    while (inner.body && inner.body.kind === K.ModuleDeclaration) {
      inner = inner.body;
      dotted += "." + inner.name.getText(sf);
    }
    const name = qualify(parent, dotted);
    push("module", name, parent, exportVisibility(node), declarationStart(node, sf), node.end);
    walkStatements(inner.body, name);
  }

  function visitImport(node) {
    const clause = node.importClause;
    if (!clause) return;
    const module = node.moduleSpecifier.text;
    const push_import = (name) => push("import", name, null, "private", node.getStart(sf), node.end);
    if (clause.name) push_import(module);
    const bindings = clause.namedBindings;
    if (bindings && bindings.kind === K.NamespaceImport) push_import(`${module}.*`);
    if (bindings && bindings.kind === K.NamedImports) {
      for (const element of bindings.elements) {
        push_import(`${module}.${(element.propertyName || element.name).getText(sf)}`);
      }
    }
  }

  function visit(node, parent) {
    switch (node.kind) {
      case K.ClassDeclaration:
        return visitClass(node, parent);
      case K.FunctionDeclaration:
        return visitFunction(node, parent);
      case K.MethodDeclaration:
      case K.Constructor:
      case K.GetAccessor:
      case K.SetAccessor:
        return visitMethod(node, parent);
      case K.InterfaceDeclaration:
        if (!js) return visitInterface(node, parent);
        break;
      case K.EnumDeclaration:
        if (!js) push("enum", qualify(parent, node.name.text), parent, exportVisibility(node), declarationStart(node, sf), node.end);
        break;
      case K.TypeAliasDeclaration:
        if (!js) push("type_alias", qualify(parent, node.name.text), parent, exportVisibility(node), declarationStart(node, sf), node.end);
        break;
      case K.ModuleDeclaration:
        if (!js) return visitModule(node, parent);
        break;
      case K.VariableStatement:
        for (const m of node.modifiers || []) visit(m, parent);
        return visitVariables(node.declarationList, node, parent);
      case K.VariableDeclarationList:
        return visitVariables(node, null, parent);
      case K.ImportDeclaration:
        visitImport(node);
        return;
      case K.TemplateExpression:
      case K.NoSubstitutionTemplateLiteral:
      case K.StringLiteral:
        return;
    }
    walkChildren(node, parent);
  }

  walkChildren(sf, null);
  return symbols;
}

function describe(path) {
  const language = languageOf(path);
  let text;
  try {
    text = fs.readFileSync(path, "utf8");
  } catch (error) {
    return { path, language, error: String(error) };
  }
  const sf = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, scriptKindOf(path, language));
  return { path, language, parse_errors: sf.parseDiagnostics.length, symbols: collect(sf, language) };
}

const input = readline.createInterface({ input: process.stdin });
input.on("line", (path) => {
  if (path) process.stdout.write(JSON.stringify(describe(path)) + "\n");
});
