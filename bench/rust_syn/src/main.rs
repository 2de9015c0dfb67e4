//! Lists the definitions that syn finds in Rust files, named the way quarn's Rust extractor
//! names them, so that the two can be compared (bench/compare_rust_syn.py).
//!
//! Reads one file path a line on standard input and prints one JSON line per file:
//! `{"path": P, "defs": [[name, kind, parent, visibility, first line, last line], ...]}`, or
//! `{"path": P, "error": MESSAGE}` when syn rejects the file.
//!
//! The naming follows quarn's rules on syn's view of the file: functions inside a function or
//! an impl block are methods named `parent.name`; an impl block is named after its type as
//! written and has no parent; modules, traits, structs and enums do not change the parent of
//! what they hold; a macro's tokens are parsed again as a file (or as statements) and what they
//! hold is named the same way. Lines leave out outer attributes and doc comments, which quarn
//! keeps apart from the item.

use std::io::{self, BufRead, Write};

use proc_macro2::{Span, TokenStream, TokenTree};
use quote::ToTokens;
use serde_json::json;
use syn::visit::{self, Visit};

struct Def {
    name: String,
    kind: &'static str,
    parent: Option<String>,
    visibility: String,
    first: usize,
    last: usize,
}

struct Collector<'a> {
    source: &'a str,
    parent: Option<String>,
    defs: Vec<Def>,
}

/// The tokens of an item without its leading outer attributes (`#[..]`, doc comments).
fn tokens_after_attributes(tokens: TokenStream) -> Vec<TokenTree> {
    let all: Vec<TokenTree> = tokens.into_iter().collect();
    let mut start = 0;
    while start + 1 < all.len() {
        let is_hash = matches!(&all[start], TokenTree::Punct(p) if p.as_char() == '#');
        let is_bracket = matches!(&all[start + 1],
            TokenTree::Group(g) if g.delimiter() == proc_macro2::Delimiter::Bracket);
        if !(is_hash && is_bracket) {
            break;
        }
        start += 2;
    }
    all[start..].to_vec()
}

fn span_lines(first: Span, last: Span) -> (usize, usize) {
    (first.start().line, last.end().line)
}

fn item_lines<T: ToTokens>(item: &T) -> (usize, usize) {
    let tokens = tokens_after_attributes(item.to_token_stream());
    match (tokens.first(), tokens.last()) {
        (Some(first), Some(last)) => span_lines(first.span(), last.span()),
        _ => (0, 0),
    }
}

impl<'a> Collector<'a> {
    /// The source text from the first to the last token of `node`, as written.
    fn text_of<T: ToTokens>(&self, node: &T) -> String {
        let tokens: Vec<TokenTree> = node.to_token_stream().into_iter().collect();
        match (tokens.first(), tokens.last()) {
            (Some(first), Some(last)) => {
                let start = first.span().byte_range().start;
                let end = last.span().byte_range().end;
                self.source.get(start..end).unwrap_or("").to_string()
            }
            _ => String::new(),
        }
    }

    fn visibility(&self, vis: &syn::Visibility) -> String {
        match vis {
            syn::Visibility::Inherited => "private".into(),
            _ => {
                let written = self.text_of(vis);
                let restricted = written.contains("pub(crate)")
                    || written.contains("pub(super)")
                    || written.contains("pub(in");
                if restricted { "internal".into() } else { "public".into() }
            }
        }
    }

    fn push<T: ToTokens>(&mut self, node: &T, name: String, kind: &'static str,
                         parent: Option<String>, visibility: String) {
        let (first, last) = item_lines(node);
        self.defs.push(Def { name, kind, parent, visibility, first, last });
    }

    fn push_named<T: ToTokens>(&mut self, node: &T, ident: &syn::Ident, kind: &'static str,
                               vis: &syn::Visibility) {
        let visibility = self.visibility(vis);
        let parent = self.parent.clone();
        self.push(node, ident.to_string(), kind, parent, visibility);
    }

    fn function<T: ToTokens>(&mut self, node: &T, ident: &syn::Ident, vis: &syn::Visibility,
                             block: &syn::Block) {
        let (name, kind) = match &self.parent {
            Some(parent) => (format!("{}.{}", parent, ident), "method"),
            None => (ident.to_string(), "function"),
        };
        let visibility = self.visibility(vis);
        let parent = self.parent.clone();
        self.push(node, name.clone(), kind, parent, visibility);
        let saved = self.parent.replace(name);
        self.visit_block(block);
        self.parent = saved;
    }

    /// The imports of one use tree: a bare group is split, anything else is one import named
    /// by its text as written, up to the alias of an `as` clause. `leading` is where a leading
    /// `::` of the whole declaration starts.
    fn use_paths(&mut self, tree: &syn::UseTree, leading: Option<usize>, item: &syn::ItemUse,
                 visibility: &str) {
        if let syn::UseTree::Group(group) = tree {
            for inner in &group.items {
                self.use_paths(inner, None, item, visibility);
            }
            return;
        }
        if let syn::UseTree::Name(name) = tree {
            // `self`, `crate` and `super` alone are keywords to tree-sitter, not paths.
            let text = name.ident.to_string();
            if leading.is_none() && (text == "self" || text == "crate" || text == "super") {
                return;
            }
        }
        let mut leaf = tree;
        while let syn::UseTree::Path(inner) = leaf {
            leaf = &inner.tree;
        }
        let tokens: Vec<TokenTree> = tree.to_token_stream().into_iter().collect();
        let start = leading.unwrap_or_else(|| tokens[0].span().byte_range().start);
        let end = match leaf {
            syn::UseTree::Rename(rename) => rename.ident.span().byte_range().end,
            _ => tokens.last().map(|t| t.span().byte_range().end).unwrap_or(start),
        };
        let name = self.source.get(start..end).unwrap_or("").to_string();
        self.push(item, name, "import", None, visibility.to_string());
    }

    /// A macro's tokens read again as items, or failing that as statements.
    fn macro_body(&mut self, tokens: &TokenStream) {
        if let Ok(file) = syn::parse2::<syn::File>(tokens.clone()) {
            for item in &file.items {
                self.visit_item(item);
            }
        } else if let Ok(stmts) = syn::parse::Parser::parse2(syn::Block::parse_within,
                                                             tokens.clone()) {
            for stmt in &stmts {
                self.visit_stmt(stmt);
            }
        }
    }
}

impl<'a, 'ast> Visit<'ast> for Collector<'a> {
    fn visit_item_mod(&mut self, node: &'ast syn::ItemMod) {
        self.push_named(node, &node.ident, "module", &node.vis);
        visit::visit_item_mod(self, node);
    }
    fn visit_item_struct(&mut self, node: &'ast syn::ItemStruct) {
        self.push_named(node, &node.ident, "struct", &node.vis);
        visit::visit_item_struct(self, node);
    }
    fn visit_item_enum(&mut self, node: &'ast syn::ItemEnum) {
        self.push_named(node, &node.ident, "enum", &node.vis);
        visit::visit_item_enum(self, node);
    }
    fn visit_item_trait(&mut self, node: &'ast syn::ItemTrait) {
        self.push_named(node, &node.ident, "interface", &node.vis);
        visit::visit_item_trait(self, node);
    }
    fn visit_item_type(&mut self, node: &'ast syn::ItemType) {
        self.push_named(node, &node.ident, "type_alias", &node.vis);
        visit::visit_item_type(self, node);
    }
    fn visit_item_const(&mut self, node: &'ast syn::ItemConst) {
        self.push_named(node, &node.ident, "constant", &node.vis);
        visit::visit_item_const(self, node);
    }
    fn visit_item_static(&mut self, node: &'ast syn::ItemStatic) {
        self.push_named(node, &node.ident, "constant", &node.vis);
        visit::visit_item_static(self, node);
    }
    fn visit_foreign_item_static(&mut self, node: &'ast syn::ForeignItemStatic) {
        self.push_named(node, &node.ident, "constant", &node.vis);
        visit::visit_foreign_item_static(self, node);
    }
    fn visit_item(&mut self, node: &'ast syn::Item) {
        // A `static` without a value is Rust's syntax (only rejected later, outside extern
        // blocks); syn keeps it as verbatim tokens, which read as a foreign static.
        if let syn::Item::Verbatim(tokens) = node {
            if let Ok(syn::ForeignItem::Static(item)) = syn::parse2(tokens.clone()) {
                return self.visit_foreign_item_static(&item);
            }
        }
        visit::visit_item(self, node);
    }
    fn visit_item_fn(&mut self, node: &'ast syn::ItemFn) {
        self.function(node, &node.sig.ident, &node.vis, &node.block);
    }
    fn visit_trait_item_fn(&mut self, node: &'ast syn::TraitItemFn) {
        // A required method has no body and no symbol; a default method is a plain function.
        if let Some(block) = &node.default {
            self.function(node, &node.sig.ident, &syn::Visibility::Inherited, block);
        }
    }
    fn visit_trait_item_const(&mut self, node: &'ast syn::TraitItemConst) {
        let parent = self.parent.clone();
        self.push(node, node.ident.to_string(), "constant", parent, "private".into());
        visit::visit_trait_item_const(self, node);
    }
    fn visit_item_impl(&mut self, node: &'ast syn::ItemImpl) {
        let type_text = self.text_of(&*node.self_ty);
        self.push(node, type_text.clone(), "impl", None, "private".into());
        let saved = self.parent.replace(type_text.clone());
        for item in &node.items {
            match item {
                syn::ImplItem::Const(c) => {
                    let visibility = self.visibility(&c.vis);
                    self.push(c, c.ident.to_string(), "constant", Some(type_text.clone()),
                              visibility);
                }
                syn::ImplItem::Type(t) => {
                    let visibility = self.visibility(&t.vis);
                    self.push(t, t.ident.to_string(), "type_alias", Some(type_text.clone()),
                              visibility);
                }
                syn::ImplItem::Fn(f) => self.function(f, &f.sig.ident, &f.vis, &f.block),
                other => self.visit_impl_item(other),
            }
        }
        self.parent = saved;
    }
    fn visit_item_use(&mut self, node: &'ast syn::ItemUse) {
        let visibility = self.visibility(&node.vis);
        let leading = node.leading_colon.map(|colon| colon.spans[0].byte_range().start);
        self.use_paths(&node.tree, leading, node, &visibility);
    }
    fn visit_item_macro(&mut self, node: &'ast syn::ItemMacro) {
        // `macro_rules! name { .. }` defines a macro; its rules are not parsed as items.
        if node.ident.is_none() {
            self.macro_body(&node.mac.tokens);
        }
    }
    fn visit_macro(&mut self, node: &'ast syn::Macro) {
        self.macro_body(&node.tokens);
    }
}

fn definitions(path: &str) -> Result<Vec<Def>, String> {
    let source = std::fs::read_to_string(path).map_err(|e| e.to_string())?;
    let file = syn::parse_file(&source).map_err(|e| {
        let at = e.span().start();
        format!("{}:{}: {}", at.line, at.column, e)
    })?;
    let mut collector = Collector { source: &source, parent: None, defs: Vec::new() };
    collector.visit_file(&file);
    Ok(collector.defs)
}

fn main() {
    let stdin = io::stdin();
    let stdout = io::stdout();
    let mut out = stdout.lock();
    for line in stdin.lock().lines() {
        let path = line.expect("a path per line");
        let record = match definitions(&path) {
            Ok(defs) => {
                let rows: Vec<_> = defs.iter().map(|d| json!(
                    [d.name, d.kind, d.parent, d.visibility, d.first, d.last])).collect();
                json!({"path": path, "defs": rows})
            }
            Err(error) => json!({"path": path, "error": error}),
        };
        writeln!(out, "{}", record).expect("stdout");
    }
}
