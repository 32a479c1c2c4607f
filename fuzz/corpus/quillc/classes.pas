unit U;
interface
uses A, B;
type
  TFoo = class(TObject)
    X;
  public
    F, G: Integer;
    procedure M(a: Integer = 1);
    function N(const s; var t): string; virtual;
  end;
const K = 10 * 2; S = 'a' + #65;
var Arr: array[0..K] of Integer;
implementation
procedure TFoo.M(a: Integer = 1);
  procedure Inner; begin Inc(F, 2); end;
begin
  F := a; Inner;
end;
function TFoo.N(const s; var t): string;
begin
  Result := s + Sqrt(4) ; t := not (1 shl 3 xor 5);
  repeat Dec(t) until t < 0;
end;
end.
