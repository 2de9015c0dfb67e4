# frozen_string_literal: true

# Lists what Ruby's own parser (Ripper) finds in Ruby files, named and scoped by the rules of
# quarn's Ruby extractor, as one JSON line per file:
#   {"path": P, "symbols": [[name, kind, first_line, last_line], ...]}   or   {"path": P, "error": E}
# Modules, classes, methods and functions, constants, instance and class variables, top-level
# variables and the plain-string paths of require, require_relative and load.
#
# Usage: ruby ripper_symbols.rb < paths   (one path a line)
require 'json'
require 'ripper'

# Ripper's tree has positions for names and literals but none for keywords such as `end`, so
# the last line of a construct is read off the scanner: when the parser reduces a construct,
# the furthest line of a significant token lexed so far is its last line. A definition is
# reduced as soon as its `end` is read; an assignment with the lookahead, which is a newline
# (not significant) or a modifier on the same line. A heredoc's text is lexed before the rest
# of the line that opens it, so an assignment of a heredoc ends on the heredoc's last line.
class LocatingParser < Ripper::SexpBuilderPP
  NOT_SIGNIFICANT = %i[sp nl ignored_nl comment semicolon embdoc_beg embdoc embdoc_end
                       __end__ words_sep ignored_sp].freeze
  LOCATED = %i[class module def defs assign command command_call method_add_arg].freeze

  attr_reader :last_lines

  def initialize(*)
    super
    @furthest_line = 0
    @last_lines = {}.compare_by_identity
  end

  SCANNER_EVENTS.each do |event|
    next if NOT_SIGNIFICANT.include?(event)

    define_method(:"on_#{event}") do |token|
      last = lineno + token.count("\n") - (token.end_with?("\n") ? 1 : 0)
      @furthest_line = last if last > @furthest_line
      super(token)
    end
  end

  LOCATED.each do |event|
    define_method(:"on_#{event}") do |*args|
      node = super(*args)
      @last_lines[node] = @furthest_line
      node
    end
  end
end

LOADING_METHODS = %w[require require_relative load].freeze

# Walks Ripper's tree the way the extractor walks tree-sitter's: classes, modules and methods
# (singleton ones too) name what is inside them; `class << self`, blocks and conditions do not.
class SymbolCollector
  attr_reader :symbols

  def initialize(last_lines)
    @last_lines = last_lines
    @symbols = []
  end

  def walk(node, enclosing)
    return unless node.is_a?(Array)

    case node[0]
    when :class then definition(node, 'class', path_text(node[1]), node[1], node[3], enclosing)
    when :module then definition(node, 'module', path_text(node[1]), node[1], node[2], enclosing)
    when :def
      kind = enclosing ? 'method' : 'function'
      definition(node, kind, node[1][1], node[1], node[3], enclosing)
    when :defs then definition(node, 'method', node[3][1], node[1..3], node[5], enclosing)
    else
      assignment(node, enclosing) if node[0] == :assign
      require_call(node) if %i[command command_call method_add_arg].include?(node[0])
      node.each { |child| walk(child, enclosing) }
    end
  end

  private

  def qualify(enclosing, name) = enclosing ? "#{enclosing}.#{name}" : name

  def push(name, kind, first, node) = @symbols << [name, kind, first, @last_lines.fetch(node)]

  # Parameters, superclasses and receivers are not read: the extractor reads bodies only.
  def definition(node, kind, name, head, body, enclosing)
    full = qualify(enclosing, name)
    push(full, kind, first_line(head), node)
    walk(body, full)
  end

  # `Admin::User` and `::Root` as written.
  def path_text(node)
    case node[0]
    when :const_ref, :var_ref then node[1][1]
    when :top_const_ref then "::#{node[1][1]}"
    when :const_path_ref then "#{path_text(node[1])}::#{node[2][1]}"
    else node.inspect
    end
  end

  def first_line(node)
    return nil unless node.is_a?(Array)
    return node[2][0] if node[0].is_a?(Symbol) && node[0].to_s.start_with?('@')

    node.filter_map { |child| first_line(child) }.min
  end

  def assignment(node, enclosing)
    target = node[1]
    return unless target[0] == :var_field && target[1]

    token_kind, name, (line, _column) = target[1]
    case token_kind
    when :@const then push(qualify(enclosing, name), 'constant', line, node)
    when :@ivar, :@cvar then push(qualify(enclosing, name), 'property', line, node)
    when :@ident then push(name, 'variable', line, node) unless enclosing
    end
  end

  def require_call(node)
    method, arguments = call_parts(node)
    return unless method && LOADING_METHODS.include?(method[1])

    argument_list(arguments).each do |argument|
      path = plain_string(argument)
      push(path, 'import', first_line(node), node) if path && !path.empty?
    end
  end

  # The method name token and the arguments of `require 'x'`, `require('x')`, `K.require 'x'`
  # and `K.require('x')`.
  def call_parts(node)
    case node[0]
    when :command then [node[1], node[2]]
    when :command_call then [node[3], node[4]]
    when :method_add_arg
      callee = node[1]
      method = case callee[0]
               when :fcall then callee[1]
               when :call then callee[3]
               end
      [method.is_a?(Array) && method[0] == :@ident ? method : nil, node[2]]
    else [nil, nil]
    end
  end

  def argument_list(arguments)
    arguments = arguments[1] if arguments.is_a?(Array) && arguments[0] == :arg_paren
    arguments = arguments[1] if arguments.is_a?(Array) && arguments[0] == :args_add_block
    arguments.is_a?(Array) && !arguments[0].is_a?(Symbol) ? arguments : []
  end

  # Only a literal without interpolation names a path; '' names nothing.
  def plain_string(argument)
    return nil unless argument.is_a?(Array) && argument[0] == :string_literal

    parts = argument[1][1..]
    return '' if parts.empty?
    return nil unless parts.size == 1 && parts[0][0] == :@tstring_content

    parts[0][1]
  end
end

def describe(path)
  source = File.binread(path)
  parser = LocatingParser.new(source, path)
  tree = parser.parse
  return { path: path, error: 'Ripper reports a syntax error' } if parser.error? || tree.nil?

  collector = SymbolCollector.new(parser.last_lines)
  collector.walk(tree, nil)
  symbols = collector.symbols.map do |name, *rest|
    [name.dup.force_encoding(Encoding::UTF_8).scrub, *rest]
  end
  { path: path, symbols: symbols }
rescue StandardError => e
  { path: path, error: "#{e.class}: #{e.message}" }
end

$stdin.each_line do |line|
  path = line.chomp
  next if path.empty?

  $stdout.puts(JSON.generate(describe(path)))
end
