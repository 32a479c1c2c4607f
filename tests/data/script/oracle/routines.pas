program routines;
var
  x, y, total: Integer;

function Fact(n: Integer): Integer;
begin
  if n <= 1 then
    Result := 1
  else
    Result := n * Fact(n - 1);
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

procedure Swap(var a, b: Integer);
var
  t: Integer;
begin
  t := a;
  a := b;
  b := t;
end;

function Outer(v: Integer): Integer;
var
  base: Integer;

  function Inner(w: Integer): Integer;
  begin
    Result := w * 10;
  end;

begin
  base := 3;
  Result := Inner(v) + base;
end;

function AddDef(a: Integer; b: Integer = 5): Integer;
begin
  Result := a + b;
end;

procedure Accumulate(var acc: Integer; n: Integer);
begin
  while n > 0 do
  begin
    acc := acc + n;
    n := n - 1;
  end;
end;

function Gcd(a, b: Integer): Integer;
begin
  if b = 0 then
    Result := a
  else
    Result := Gcd(b, a mod b);
end;

begin
  PrintLn(Fact(12));
  PrintLn(Fib(22));
  x := 3; y := 9;
  Swap(x, y);
  PrintLn(x);
  PrintLn(y);
  PrintLn(Outer(4));
  PrintLn(AddDef(1));
  PrintLn(AddDef(1, 2));
  total := 0;
  Accumulate(total, 10);
  PrintLn(total);
  PrintLn(Gcd(1071, 462));
end.
